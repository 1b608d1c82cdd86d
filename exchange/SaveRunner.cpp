#include "SaveRunner.h"

#include "platform/db/KeyLookup.h"
#include "platform/text/Text.h"

#include <stdexcept>

namespace exchange {

namespace {

using Kind = SaveValue::Kind;

// A block's text stays under 128 KB, whatever its products hold. The engine
// takes longer texts (up to its request size limit, near 1.7 MB here), but
// prepares them ever more slowly (46 products of the normal save: 15 ms;
// 100: 0.1 s; 200: 0.4 s), and one product more per statement gains little
// once there are dozens.
constexpr std::size_t kMaxStatementBytes = 128 * 1024 - 256;
// Products a block carries at the most, whatever fits.
constexpr std::size_t kMostUnitsPerBlock = 200;
// The longest declared length of a text parameter (a UTF8 VARCHAR).
constexpr std::size_t kLongestDeclaredText = 8191;
// Block statements of different shapes kept prepared; data of unusual shapes
// start the cache over.
constexpr std::size_t kBlockShapesKept = 16;

std::string inputType(const SaveValue& v, std::size_t length) {
    return v.kind == Kind::Text ? "VARCHAR(" + std::to_string(length) + ")" : routineType(v);
}

std::string unitParameter(std::size_t unit, std::size_t value) {
    return "P" + std::to_string(unit) + "_" + std::to_string(value);
}

// A value that all the products of a block share: one parameter.
std::string blockParameter(std::size_t value) {
    return "B" + std::to_string(value);
}

// A part as a routine of the block: its statements as they stand, the
// product's values and the shared ones its parameters. It has no handler of
// its own: a statement that fails ends the whole block, which then leaves
// nothing behind.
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
    sql += ")\n  RETURNS INTEGER\n  AS\n  BEGIN\n    IF (NOT EXISTS (" + part.exists +
           ")) THEN\n    BEGIN\n";
    for (const std::string& s : part.whenNew)
        sql += "      " + s + ";\n";
    sql += "      RETURN " +
           std::to_string(int(part.whenNew.empty() ? SaveOutcome::NotRun : SaveOutcome::Inserted)) +
           ";\n    END\n";
    for (const std::string& s : part.whenOnFile)
        sql += "    " + s + ";\n";
    sql +=
        "    RETURN " +
        std::to_string(int(part.whenOnFile.empty() ? SaveOutcome::OnFile : SaveOutcome::Updated)) +
        ";\n  END\n";
    return sql;
}

} // namespace

// The block for `count` products: which values each product carries (the
// others the block carries once for all), and the declared length of every
// text value (one per value, then one per shared value).
struct SaveRunner::Shape {
    std::size_t count;
    std::vector<bool> perUnit;
    std::vector<std::size_t> lengths;

    std::string parameter(std::size_t unit, std::size_t value) const {
        return perUnit[value] ? unitParameter(unit, value) : blockParameter(value);
    }

    // The statement: each product's parts called in order; the counts of what
    // the first part did come back. A part whose failures are listed runs in
    // a sub-block of its own, whose savepoint undoes a product that fails
    // there, and the block goes on: FAILED has a "1" for each such product,
    // a "0" for each other. Any other part that fails ends the whole block.
    std::string sql(const SaveWrites& w) const {
        std::string sql = "EXECUTE BLOCK (";
        std::string sep = "\n  ";
        auto declare = [&](const std::string& name, const SaveValue& v, std::size_t length) {
            sql += sep + name + " " + inputType(v, length) + " = :" + name;
            sep = ", ";
        };
        for (std::size_t j = 0; j < w.shared.size(); ++j)
            declare(w.shared[j].name, w.shared[j], lengths[w.values.size() + j]);
        for (std::size_t k = 0; k < w.values.size(); ++k)
            if (!perUnit[k])
                declare(blockParameter(k), w.values[k], lengths[k]);
        for (std::size_t u = 0; u < count; ++u) {
            sep = ",\n  ";
            for (std::size_t k = 0; k < w.values.size(); ++k)
                if (perUnit[k])
                    declare(unitParameter(u, k), w.values[k], lengths[k]);
        }
        sql += ")\nRETURNS (INSERTED INTEGER, UPDATED INTEGER, ON_FILE INTEGER, FAILED VARCHAR(" +
               std::to_string(count) + ") CHARACTER SET OCTETS)\nAS\n";
        for (const SavePart& part : w.parts)
            sql += routineSql(w, part);
        sql += "  DECLARE R INTEGER;\nBEGIN\n  INSERTED = 0;\n  UPDATED = 0;\n  ON_FILE = 0;\n"
               "  FAILED = '';\n";
        std::string shared;
        for (const SaveValue& s : w.shared)
            shared += ", " + s.name;
        for (std::size_t u = 0; u < count; ++u) {
            for (std::size_t i = 0; i < w.parts.size(); ++i) {
                const SavePart& part = w.parts[i];
                std::string args;
                for (std::size_t k : part.values)
                    args += (args.empty() ? "" : ", ") + parameter(u, k);
                std::string call = "R = " + part.routine + "(" + args + shared + ");\n";
                if (part.onlyWhen)
                    call = "IF (" + parameter(u, *part.onlyWhen) + " IS NOT NULL) THEN " + call;
                if (i == 0)
                    call += "    IF (R = 1) THEN INSERTED = INSERTED + 1; ELSE IF (R = 2) THEN "
                            "UPDATED = UPDATED + 1; ELSE IF (R = 0) THEN ON_FILE = ON_FILE + 1;\n";
                if (part.failureListed)
                    sql += "  R = 0;\n  BEGIN\n    " + call +
                           "    WHEN ANY DO R = -1;\n  END\n"
                           "  FAILED = FAILED || IIF(R = -1, '1', '0');\n";
                else
                    sql += "  " + call;
            }
        }
        return sql + "  SUSPEND;\nEND";
    }

    std::vector<std::size_t> key() const {
        std::vector<std::size_t> k = lengths;
        for (std::size_t i = 0; i < perUnit.size(); ++i)
            k[i] = 2 * k[i] + (perUnit[i] ? 1 : 0);
        k.push_back(count);
        return k;
    }
};

// A block statement of one shape, prepared, with the positions of its
// parameters.
struct SaveRunner::Block {
    db::Query query;
    std::vector<std::size_t> shared; // per shared value
    // The values the block carries once, and their positions.
    std::vector<std::pair<std::size_t, std::size_t>> once;
    std::vector<std::vector<std::size_t>> values; // per unit, per value it carries
    explicit Block(db::Connection& conn) : query(&conn) {}
};

std::size_t SaveRunner::unitsPerBlock(const SaveWrites& writes) {
    // The longest text of a shape where every product carries every value.
    Shape widest{kMostUnitsPerBlock, std::vector<bool>(writes.values.size(), true),
                 std::vector<std::size_t>(writes.values.size() + writes.shared.size(),
                                          kLongestDeclaredText)};
    while (widest.count > 1 && widest.sql(writes).size() > kMaxStatementBytes)
        widest.count = widest.count * kMaxStatementBytes / widest.sql(writes).size();
    return std::max<std::size_t>(widest.count, 1);
}

SaveRunner::SaveRunner(db::Connection& conn, const SaveWrites& writes,
                       std::vector<db::Value> shared)
    : conn_(conn), writes_(writes), shared_(std::move(shared)),
      unitsPerBlock_(unitsPerBlock(writes)), batch_(conn,
                                                    [this] {
                                                        committed_.inserted += pending_.inserted;
                                                        committed_.updated += pending_.updated;
                                                        pending_ = {};
                                                    }),
      perUnit_(writes.values.size(), false) {
    // A block marks the products whose first part failed; a later part's
    // failure would need marks of its own.
    for (std::size_t i = 1; i < writes.parts.size(); ++i)
        if (writes.parts[i].failureListed)
            throw std::logic_error("only the first part of a save may list its failures");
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

// A value that every product of the block holds alike goes once, the others
// once per product. Parameters cost the engine more than anything else a
// product brings, and most columns of a workbook are empty or alike. Once a
// value has differed it goes per product for the rest of the save, so the
// shapes follow each other instead of changing back and forth.
SaveRunner::Shape SaveRunner::shapeOf(const std::vector<SaveUnit>& units, std::size_t from,
                                      std::size_t count) {
    Shape shape{count, {}, std::vector<std::size_t>(writes_.values.size(), 0)};
    for (std::size_t k = 0; k < writes_.values.size(); ++k) {
        for (std::size_t u = from + 1; u < from + count && !perUnit_[k]; ++u)
            perUnit_[k] = units[u][k] != units[from][k];
        if (writes_.values[k].kind != Kind::Text)
            continue;
        std::size_t longest = 0;
        for (std::size_t u = from; u < from + count; ++u)
            longest = std::max(longest, text::codePoints(db::toText(units[u][k])));
        shape.lengths[k] = db::declaredLength(longest);
    }
    shape.perUnit = perUnit_;
    shape.lengths.insert(shape.lengths.end(), sharedLengths_.begin(), sharedLengths_.end());
    return shape;
}

SaveRunner::Block& SaveRunner::block(const Shape& shape) {
    auto& b = blocks_[shape.key()];
    if (b)
        return *b;
    if (blocks_.size() > kBlockShapesKept) {
        blocks_.clear();
        return block(shape);
    }
    b = std::make_unique<Block>(conn_);
    b->query.setSql(shape.sql(writes_));
    for (const SaveValue& s : writes_.shared)
        b->shared.push_back(b->query.parameterIndex(s.name));
    b->values.resize(shape.count);
    for (std::size_t k = 0; k < writes_.values.size(); ++k) {
        if (!shape.perUnit[k]) {
            b->once.push_back({k, b->query.parameterIndex(blockParameter(k))});
            continue;
        }
        for (std::size_t u = 0; u < shape.count; ++u)
            b->values[u].push_back(b->query.parameterIndex(unitParameter(u, k)));
    }
    return *b;
}

SaveRunner::BlockRun SaveRunner::runBlock(const std::vector<SaveUnit>& units, std::size_t from,
                                          std::size_t count) {
    Shape shape = shapeOf(units, from, count);
    Block& b = block(shape);
    db::Query& q = b.query;
    for (std::size_t j = 0; j < shared_.size(); ++j)
        q.setAt(b.shared[j], shared_[j]);
    for (auto [k, at] : b.once)
        q.setAt(at, units[from][k]);
    for (std::size_t u = 0; u < count; ++u) {
        const SaveUnit& unit = units[from + u];
        std::size_t i = 0;
        for (std::size_t k = 0; k < writes_.values.size(); ++k)
            if (shape.perUnit[k])
                q.setAt(b.values[u][i++], unit[k]);
    }
    // Its one row comes back with the answer to the execute (a singleton
    // select): one round trip, where a cursor would take a fetch as well.
    q.exec();
    BlockRun run{{std::size_t(db::toInt(q.value(0))), std::size_t(db::toInt(q.value(1))),
                  std::size_t(db::toInt(q.value(2)))},
                 {}};
    std::string failed = db::toText(q.value(3));
    for (std::size_t u = 0; u < failed.size() && u < count; ++u)
        if (failed[u] == '1')
            run.failed.push_back(from + u);
    return run;
}

std::optional<PartFailure> SaveRunner::save(const std::vector<SaveUnit>& units,
                                            const std::function<void(const PartFailure&)>& listed) {
    for (std::size_t from = 0; from < units.size();) {
        if (!fitsABlock(units[from])) {
            if (auto f = saveAlone(units, from, listed))
                return f;
            ++from;
            continue;
        }
        std::size_t count = 1;
        while (count < unitsPerBlock_ && from + count < units.size() &&
               fitsABlock(units[from + count]))
            ++count;
        if (auto f = saveBlock(units, from, count, listed))
            return f;
        from += count;
    }
    return std::nullopt;
}

// A block that failed left nothing: its halves go again as blocks of their
// own, and so on, until the product that fails is alone and runs statement
// by statement, which gives its message. A few failing products in a sheet
// cost a few statements each, not a block's worth of single ones. A block
// that met another save's work goes one product at a time at once: that
// path commits what came before and waits for the other save.
std::optional<PartFailure>
SaveRunner::saveBlock(const std::vector<SaveUnit>& units, std::size_t from, std::size_t count,
                      const std::function<void(const PartFailure&)>& listed) {
    BlockRun done;
    switch (batch_.tryBlock([&] { done = runBlock(units, from, count); })) {
    case SaveBatch::BlockRun::Done:
        pending_.inserted += done.counts.inserted;
        pending_.updated += done.counts.updated;
        committed_.onFile += done.counts.onFile;
        batch_.unitsDone(count - done.failed.size());
        // The products whose listed part failed in the block left nothing of
        // that part: alone, it fails again with its message (or succeeds, when
        // what stopped it was another save's work, now committed).
        for (std::size_t unit : done.failed)
            if (auto f = saveAlone(units, unit, listed, 1))
                return f;
        return std::nullopt;
    case SaveBatch::BlockRun::Failed:
        if (count == 1)
            return saveAlone(units, from, listed);
        if (auto f = saveBlock(units, from, count / 2, listed))
            return f;
        return saveBlock(units, from + count / 2, count - count / 2, listed);
    case SaveBatch::BlockRun::MetOtherSave:
    case SaveBatch::BlockRun::Refused:
        break;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (auto f = saveAlone(units, from + i, listed))
            return f;
    return std::nullopt;
}

std::optional<PartFailure>
SaveRunner::saveAlone(const std::vector<SaveUnit>& units, std::size_t index,
                      const std::function<void(const PartFailure&)>& listed, std::size_t parts) {
    const SaveUnit& unit = units[index];
    for (std::size_t i = 0; i < std::min(parts, writes_.parts.size()); ++i) {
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
        PartFailure failure{index, i, named(*error, part, unit)};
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

db::DatabaseError SaveRunner::named(const db::DatabaseError& error, const SavePart& part,
                                    const SaveUnit& unit) const {
    // The server names no column for a text too long, only the lengths: the
    // value of this part with the text's length is the one.
    auto tooLong = error.tooLong();
    if (!tooLong)
        return error;
    for (std::size_t k : part.values) {
        const SaveValue& v = writes_.values[k];
        if (v.kind == SaveValue::Kind::Text && !v.caption.empty() && !db::isNull(unit[k]) &&
            long(text::codePoints(db::toText(unit[k]))) == tooLong->length)
            return error.withSentence(
                db::tooLongSentence(v.caption, tooLong->limit, tooLong->length));
    }
    return error;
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
    if (!found && part.whenNew.empty()) {
        outcome = SaveOutcome::NotRun;
        return;
    }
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
