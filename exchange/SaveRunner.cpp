#include "SaveRunner.h"

#include "platform/db/KeyLookup.h"
#include "platform/text/Text.h"

namespace exchange {

namespace {

using Kind = SaveValue::Kind;

// Firebird 3 takes statements of at most 64 KB; a little is kept free.
constexpr std::size_t kMaxStatementBytes = 64 * 1024 - 256;
// Products a block carries at the most, whatever fits.
constexpr std::size_t kMostUnitsPerBlock = 200;
// The longest declared length of a text parameter (a UTF8 VARCHAR).
constexpr std::size_t kLongestDeclaredText = 8191;
// Block statements of different shapes kept prepared; data of unusual shapes
// start the cache over.
constexpr std::size_t kBlockShapesKept = 16;

std::string routineType(const SaveValue& v) {
    switch (v.kind) {
    case Kind::Text:
        return "TYPE OF COLUMN " + v.column;
    case Kind::Number:
        return "DOUBLE PRECISION";
    case Kind::Bytes:
        return "BLOB SUB_TYPE 0";
    }
    return {};
}

std::string inputType(const SaveValue& v, std::size_t length) {
    return v.kind == Kind::Text ? "VARCHAR(" + std::to_string(length) + ")" : routineType(v);
}

std::string unitParameter(std::size_t unit, std::size_t value) {
    return "P" + std::to_string(unit) + "_" + std::to_string(value);
}

// A part as a routine of the block: its statements as they stand, the
// product's values and the shared ones its parameters.
std::string routineSql(const SaveWrites& w, const SavePart& part) {
    std::string sql = "  DECLARE FUNCTION " + part.routine + "(";
    std::string sep;
    for (std::size_t k : part.values) {
        sql += sep + w.values[k].name + " " + routineType(w.values[k]);
        sep = ", ";
    }
    for (const SaveValue& s : w.shared) {
        sql += sep + s.name + " " + routineType(s);
        sep = ", ";
    }
    sql += ")\n  RETURNS INTEGER\n  AS\n    DECLARE DUPLICATE SMALLINT = 0;\n  BEGIN\n"
           "    IF (NOT EXISTS (" +
           part.exists +
           ")) THEN\n    BEGIN\n"
           // The key taken by another save meanwhile: on file, once it can be seen.
           "      BEGIN\n        " +
           part.whenNew.front() +
           ";\n        WHEN GDSCODE unique_key_violation DO\n        BEGIN\n"
           "          IF (NOT EXISTS (" +
           part.exists + ")) THEN EXCEPTION;\n          DUPLICATE = 1;\n        END\n      END\n" +
           "      IF (DUPLICATE = 0) THEN\n      BEGIN\n";
    for (std::size_t i = 1; i < part.whenNew.size(); ++i)
        sql += "        " + part.whenNew[i] + ";\n";
    sql +=
        "        RETURN " + std::to_string(int(SaveOutcome::Inserted)) + ";\n      END\n    END\n";
    for (const std::string& s : part.whenOnFile)
        sql += "    " + s + ";\n";
    sql +=
        "    RETURN " +
        std::to_string(int(part.whenOnFile.empty() ? SaveOutcome::OnFile : SaveOutcome::Updated)) +
        ";\n  END\n";
    return sql;
}

// The block for `count` products whose text values are declared with the
// given lengths (one per value, then one per shared value): each product's
// parts in sub-blocks of their own; the first part that fails stops the
// block, which tells which product and part it was.
std::string blockSql(const SaveWrites& w, std::size_t count,
                     const std::vector<std::size_t>& lengths) {
    std::string sql = "EXECUTE BLOCK (";
    std::string sep = "\n  ";
    for (std::size_t j = 0; j < w.shared.size(); ++j) {
        const SaveValue& s = w.shared[j];
        sql += sep + s.name + " " + inputType(s, lengths[w.values.size() + j]) + " = :" + s.name;
        sep = ", ";
    }
    for (std::size_t u = 0; u < count; ++u) {
        sep = ",\n  ";
        for (std::size_t k = 0; k < w.values.size(); ++k) {
            std::string p = unitParameter(u, k);
            sql += sep + p + " " + inputType(w.values[k], lengths[k]) + " = :" + p;
            sep = ", ";
        }
    }
    sql += ")\nRETURNS (INSERTED INTEGER, UPDATED INTEGER, ON_FILE INTEGER, FAILED_AT INTEGER, "
           "FAILED_PART INTEGER)\nAS\n";
    for (const SavePart& part : w.parts)
        sql += routineSql(w, part);
    sql += "  DECLARE STOPPED SMALLINT = 0;\n  DECLARE R INTEGER;\nBEGIN\n"
           "  INSERTED = 0;\n  UPDATED = 0;\n  ON_FILE = 0;\n  FAILED_AT = -1;\n"
           "  FAILED_PART = -1;\n";
    std::string shared;
    for (const SaveValue& s : w.shared)
        shared += ", " + s.name;
    for (std::size_t u = 0; u < count; ++u) {
        for (std::size_t i = 0; i < w.parts.size(); ++i) {
            const SavePart& part = w.parts[i];
            std::string args;
            for (std::size_t k : part.values)
                args += (args.empty() ? "" : ", ") + unitParameter(u, k);
            sql += "  IF (STOPPED = 0" +
                   (part.onlyWhen ? " AND " + unitParameter(u, *part.onlyWhen) + " IS NOT NULL"
                                  : std::string()) +
                   ") THEN\n  BEGIN\n    R = " + part.routine + "(" + args + shared + ");\n";
            if (i == 0)
                sql += "    IF (R = 1) THEN INSERTED = INSERTED + 1; ELSE IF (R = 2) THEN "
                       "UPDATED = UPDATED + 1; ELSE ON_FILE = ON_FILE + 1;\n";
            sql += "    WHEN ANY DO BEGIN STOPPED = 1; FAILED_AT = " + std::to_string(u) +
                   "; FAILED_PART = " + std::to_string(i) + "; END\n  END\n";
        }
    }
    return sql + "  SUSPEND;\nEND";
}

} // namespace

// A block statement of one shape, prepared, with the positions of its
// parameters.
struct SaveRunner::Block {
    db::Query query;
    std::vector<std::size_t> shared;              // per shared value
    std::vector<std::vector<std::size_t>> values; // per unit, per value
    explicit Block(db::Connection& conn) : query(&conn) {}
};

std::size_t SaveRunner::unitsPerBlock(const SaveWrites& writes) {
    std::vector<std::size_t> longest(writes.values.size() + writes.shared.size(),
                                     kLongestDeclaredText);
    std::size_t n = kMostUnitsPerBlock;
    while (n > 1 && blockSql(writes, n, longest).size() > kMaxStatementBytes)
        n = n * kMaxStatementBytes / blockSql(writes, n, longest).size();
    return std::max<std::size_t>(n, 1);
}

SaveRunner::SaveRunner(db::Connection& conn, const SaveWrites& writes,
                       std::vector<db::Value> shared)
    : conn_(conn), writes_(writes), shared_(std::move(shared)),
      unitsPerBlock_(unitsPerBlock(writes)), batch_(conn, [this] {
          committed_.inserted += pending_.inserted;
          committed_.updated += pending_.updated;
          pending_ = {};
      }) {
    for (const db::Value& v : shared_)
        sharedLengths_.push_back(db::declaredLength(text::codePoints(db::toText(v))));
}

SaveRunner::~SaveRunner() = default;

void SaveRunner::setShared(std::size_t index, const std::string& text) {
    sharedLengths_[index] = db::declaredLength(text::codePoints(text));
    shared_[index] = text;
}

bool SaveRunner::fitsABlock(const SaveUnit& unit) const {
    for (std::size_t k = 0; k < writes_.values.size(); ++k)
        if (writes_.values[k].kind == Kind::Text &&
            db::declaredLength(text::codePoints(db::toText(unit[k]))) == 0)
            return false;
    for (std::size_t l : sharedLengths_)
        if (l == 0)
            return false;
    return true;
}

std::vector<std::size_t> SaveRunner::lengthsOf(const std::vector<SaveUnit>& units, std::size_t from,
                                               std::size_t count) const {
    std::vector<std::size_t> lengths(writes_.values.size(), 0);
    for (std::size_t k = 0; k < writes_.values.size(); ++k) {
        if (writes_.values[k].kind != Kind::Text)
            continue;
        std::size_t longest = 0;
        for (std::size_t u = from; u < from + count; ++u)
            longest = std::max(longest, text::codePoints(db::toText(units[u][k])));
        lengths[k] = db::declaredLength(longest);
    }
    lengths.insert(lengths.end(), sharedLengths_.begin(), sharedLengths_.end());
    return lengths;
}

SaveRunner::Block& SaveRunner::block(std::size_t count, const std::vector<std::size_t>& lengths) {
    std::vector<std::size_t> key = lengths;
    key.push_back(count);
    auto& b = blocks_[key];
    if (b)
        return *b;
    if (blocks_.size() > kBlockShapesKept) {
        blocks_.clear();
        return block(count, lengths);
    }
    b = std::make_unique<Block>(conn_);
    b->query.setSql(blockSql(writes_, count, lengths));
    for (const SaveValue& s : writes_.shared)
        b->shared.push_back(b->query.parameterIndex(s.name));
    b->values.resize(count);
    for (std::size_t u = 0; u < count; ++u)
        for (std::size_t k = 0; k < writes_.values.size(); ++k)
            b->values[u].push_back(b->query.parameterIndex(unitParameter(u, k)));
    return *b;
}

SaveRunner::BlockOutcome SaveRunner::runBlock(const std::vector<SaveUnit>& units, std::size_t from,
                                              std::size_t count) {
    Block& b = block(count, lengthsOf(units, from, count));
    db::Query& q = b.query;
    for (std::size_t j = 0; j < shared_.size(); ++j)
        q.setAt(b.shared[j], shared_[j]);
    for (std::size_t u = 0; u < count; ++u)
        for (std::size_t k = 0; k < writes_.values.size(); ++k)
            q.setAt(b.values[u][k], units[from + u][k]);
    q.open();
    BlockOutcome o;
    o.counts = {std::size_t(db::toInt(q.value(0))), std::size_t(db::toInt(q.value(1))),
                std::size_t(db::toInt(q.value(2)))};
    long failedAt = long(db::toInt(q.value(3)));
    if (failedAt >= 0)
        o.failedAt = {std::size_t(failedAt), std::size_t(db::toInt(q.value(4)))};
    q.close();
    return o;
}

std::optional<PartFailure> SaveRunner::save(const std::vector<SaveUnit>& units,
                                            const std::function<void(const PartFailure&)>& listed) {
    for (std::size_t from = 0; from < units.size();) {
        if (!fitsABlock(units[from])) {
            if (auto f = saveAlone(units, from, 0, listed))
                return f;
            ++from;
            continue;
        }
        std::size_t count = 1;
        while (count < unitsPerBlock_ && from + count < units.size() &&
               fitsABlock(units[from + count]))
            ++count;
        std::optional<BlockOutcome> outcome;
        if (!batch_.tryBlock([&] { outcome = runBlock(units, from, count); })) {
            for (std::size_t i = 0; i < count; ++i)
                if (auto f = saveAlone(units, from + i, 0, listed))
                    return f;
            from += count;
            continue;
        }
        pending_.inserted += outcome->counts.inserted;
        pending_.updated += outcome->counts.updated;
        committed_.onFile += outcome->counts.onFile;
        if (!outcome->failedAt) {
            batch_.unitsDone(count);
            from += count;
            continue;
        }
        // The products before the one that stopped the block are whole, and
        // so are the parts of it before the one that failed.
        auto [unit, part] = *outcome->failedAt;
        batch_.unitsDone(unit);
        if (auto f = saveAlone(units, from + unit, part, listed))
            return f;
        from += unit + 1;
    }
    return std::nullopt;
}

std::optional<PartFailure>
SaveRunner::saveAlone(const std::vector<SaveUnit>& units, std::size_t index, std::size_t firstPart,
                      const std::function<void(const PartFailure&)>& listed) {
    const SaveUnit& unit = units[index];
    for (std::size_t i = firstPart; i < writes_.parts.size(); ++i) {
        const SavePart& part = writes_.parts[i];
        if (part.onlyWhen && db::isNull(unit[*part.onlyWhen]))
            continue;
        SaveOutcome outcome = SaveOutcome::NotRun;
        std::optional<db::DatabaseError> error;
        for (int attempt = 1; attempt <= kConflictTries; ++attempt) {
            error = tryPartAlone(part, unit, outcome);
            if (!error || !(error->isLockConflict() || error->isDuplicateKey()))
                break;
            batch_.commitPending();
            pauseBeforeTry(attempt);
        }
        if (!error) {
            if (i == 0)
                count(outcome);
            continue;
        }
        PartFailure failure{index, i, *error};
        if (!part.failureListed) {
            batch_.commitPending();
            return failure;
        }
        if (listed)
            listed(failure);
    }
    batch_.unitDone();
    return std::nullopt;
}

std::optional<db::DatabaseError>
SaveRunner::tryPartAlone(const SavePart& part, const SaveUnit& unit, SaveOutcome& outcome) {
    return batch_.tryRun([&] { runPartAlone(part, unit, outcome); });
}

void SaveRunner::runPartAlone(const SavePart& part, const SaveUnit& unit, SaveOutcome& outcome) {
    auto onFile = [&] {
        db::Query& exists = statement(part.exists, true);
        bind(exists, unit);
        exists.open();
        bool found = !exists.eof();
        exists.close();
        return found;
    };
    auto run = [&](const std::string& sql) {
        db::Query& q = statement(sql);
        bind(q, unit);
        q.exec();
    };
    bool found = onFile();
    if (!found) {
        try {
            run(part.whenNew.front());
        } catch (const db::DatabaseError& e) {
            // The key taken by another save meanwhile: on file, once it can
            // be seen (a snapshot sees it only in a later transaction: the
            // error then goes up and the product is tried again).
            if (!e.isDuplicateKey() || !onFile())
                throw;
            found = true;
        }
    }
    if (!found) {
        for (std::size_t i = 1; i < part.whenNew.size(); ++i)
            run(part.whenNew[i]);
        outcome = SaveOutcome::Inserted;
        return;
    }
    for (const std::string& sql : part.whenOnFile)
        run(sql);
    outcome = part.whenOnFile.empty() ? SaveOutcome::OnFile : SaveOutcome::Updated;
}

db::Query& SaveRunner::statement(const std::string& sql, bool keyLookup) {
    auto& q = statements_[sql];
    if (!q) {
        q = std::make_unique<db::Query>(&conn_);
        q->setSql(sql);
        // A key longer than its column is on file nowhere, as a key pasted
        // into a comparison would not be.
        q->setKeyLookup(keyLookup);
    }
    return *q;
}

void SaveRunner::bind(db::Query& q, const SaveUnit& unit) {
    for (std::size_t k = 0; k < writes_.values.size(); ++k)
        if (q.hasParameter(writes_.values[k].name))
            q.setValue(writes_.values[k].name, unit[k]);
    for (std::size_t j = 0; j < writes_.shared.size(); ++j)
        if (q.hasParameter(writes_.shared[j].name))
            q.setValue(writes_.shared[j].name, shared_[j]);
}

void SaveRunner::count(SaveOutcome outcome) {
    switch (outcome) {
    case SaveOutcome::Inserted:
        ++pending_.inserted;
        break;
    case SaveOutcome::Updated:
        ++pending_.updated;
        break;
    case SaveOutcome::OnFile:
        ++committed_.onFile;
        break;
    case SaveOutcome::NotRun:
        break;
    }
}

} // namespace exchange
