#include "ProductSave.h"

#include <optional>

#include "ProductList.h"
#include "SaveRunner.h"
#include "platform/db/KeyLookup.h"
#include "platform/text/Text.h"

namespace exchange {

std::string ownerStamp(const std::string& appFolder) {
    std::string file = appFolder + kMarkerFile;
    if (!text::fileExists(file))
        return kBuiltInOwnerStamp;
    auto lines = text::splitLines(text::decodeTextFile(text::readFile(file)));
    if (lines.empty() || lines[0].empty())
        return kBuiltInOwnerStamp;
    return lines[0];
}

namespace {

// The normal save: the list's rows not on file, in list order, many to a
// statement (SaveRunner). Most rows of a list are on file (it holds what
// load-all read): which ones is asked a few hundred at a time, and only the
// others go to the runner, whose statements look again for themselves. A row
// on file is counted once the products before it are saved.
class NormalSave {
  public:
    NormalSave(dataset::RecordSet& list, db::Connection& conn, const std::string& wuid,
               const std::string& owner, SaveResult& result)
        : list_(list), result_(result), writes_(normalSaveWrites()),
          runner_(conn, writes_, {text::nowStamp(), wuid, owner}),
          onFile_(conn, "PRODUCT", "PROD_ID"), id_(list.fieldIndex("PROD_ID")) {
        for (const SaveValue& v : writes_.values)
            fields_.push_back(list.fieldIndex(v.name));
    }

    // Throws the failing product's DatabaseError, with result.failedRow.
    void run(const Progress& progress) {
        std::size_t n = list_.rowCount();
        for (std::size_t r = 0; r < n; ++r) {
            if (!report(progress, r + 1, n)) {
                result_.cancelled = true;
                break;
            }
            ++result_.rows;
            looked_.push_back(r);
            if (looked_.size() == db::KeyLookup::kKeysPerStatement)
                place();
        }
        place(); // what was looked at is saved, also when stopped
        flush();
        runner_.finish();
        keepCounts();
    }

  private:
    // Asks which of the rows looked at are on file; the others wait for
    // their block.
    void place() {
        std::vector<std::string> keys;
        for (std::size_t r : looked_)
            keys.push_back(db::toText(list_.row(r)[id_]));
        std::vector<bool> known;
        runner_.inTransaction([&] { known = onFile_.find(keys); });
        for (std::size_t i = 0; i < looked_.size(); ++i) {
            if (!known[i]) {
                waiting_.push_back(looked_[i]);
                if (waiting_.size() == runner_.unitsPerBlock())
                    flush();
                continue;
            }
            flush();
            ++skipped_;
        }
        looked_.clear();
    }

    void flush() {
        if (waiting_.empty())
            return;
        std::vector<SaveUnit> units;
        for (std::size_t r : waiting_)
            units.push_back(unitOf(list_.row(r)));
        runner_.setShared(0, text::nowStamp());
        std::optional<PartFailure> failure = runner_.save(units);
        if (failure) {
            result_.failedRow = waiting_[failure->unit];
            keepCounts();
            throw failure->error;
        }
        waiting_.clear();
    }

    // A row's values as the statements take them: texts as text (none as
    // empty), the market price as a number or null, the price at origin as
    // a number (0 when it is none).
    SaveUnit unitOf(const std::vector<db::Value>& row) const {
        SaveUnit unit(fields_.size());
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            const db::Value& v = row[fields_[k]];
            if (writes_.values[k].kind == SaveValue::Kind::Text)
                unit[k] = db::toText(v);
            else if (!db::isNull(v) || writes_.values[k].name != "SALE_PRICE")
                unit[k] = db::toDouble(v);
        }
        return unit;
    }

    void keepCounts() {
        result_.saved = runner_.counts().inserted;
        result_.skipped = skipped_ + runner_.counts().onFile;
    }

    dataset::RecordSet& list_;
    SaveResult& result_;
    const SaveWrites& writes_;
    SaveRunner runner_;
    db::KeyLookup onFile_;
    std::size_t id_;
    std::vector<std::size_t> fields_; // list field per value
    std::vector<std::size_t> looked_, waiting_;
    std::size_t skipped_ = 0;
};

} // namespace

UnsavedRows unsavedRows(const dataset::RecordSet& list, const SaveResult& result,
                        const std::string& failure,
                        const std::function<bool(std::size_t)>& wanted) {
    UnsavedRows rows;
    std::size_t from = result.rows;
    if (result.failedRow) {
        rows.push_back({*result.failedRow, failure});
        from = *result.failedRow + 1;
    }
    const char* reason =
        result.failedRow ? "未處理：在停止的那一筆之後" : "未處理：回存在這一列之前停止";
    for (std::size_t r = from; r < list.rowCount(); ++r)
        if (!wanted || wanted(r))
            rows.push_back({r, reason});
    return rows;
}

std::size_t productsPerStatement() {
    return SaveRunner::unitsPerBlock(normalSaveWrites());
}

void saveNewProducts(dataset::RecordSet& list, db::Connection& conn, const std::string& wuid,
                     const std::string& owner, SaveResult& result, const Progress& progress) {
    result = {};
    list.requireActive();
    if (!report(progress, 0, list.rowCount())) {
        result.cancelled = true;
        return;
    }
    NormalSave(list, conn, wuid, owner, result).run(progress);
    if (result.cancelled)
        return;
    result.refreshWarning = refreshProducts(conn, {Refresh::CategoryNames, Refresh::SupplierNames});
}

} // namespace exchange
