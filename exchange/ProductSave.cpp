#include "ProductSave.h"

#include <chrono>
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
// statement (SaveRunner), whose statements look for each product themselves.
// A list holds what load-all read, all on file, usually ahead of the rows an
// import appended. For rows on file, asking which keys are on file, a few
// hundred at a time, costs much less than a block's parameters; for new rows
// it is work the block does anyway. So the save asks while the rows it meets
// are mostly on file and sends rows straight to the blocks while they are
// mostly new. A row on file is counted once the products before it are saved.
class NormalSave {
  public:
    NormalSave(dataset::RecordSet& list, db::Connection& conn, const std::string& wuid,
               const std::string& owner, SaveResult& result)
        : list_(list), result_(result), writes_(normalSaveWrites()),
          runner_(conn, writes_, {text::nowStamp(), wuid, owner}),
          onFile_(conn, "PRODUCT", "PROD_ID"), id_(list.fieldIndex("PROD_ID")) {}

    // Throws the failing product's DatabaseError, with result.failedRow.
    void run(const Progress& progress) {
        std::size_t n = list_.rowCount();
        for (std::size_t r = 0; r < n; ++r) {
            if (!report(progress, r + 1, n)) {
                result_.cancelled = true;
                break;
            }
            ++result_.rows;
            if (!asking_) {
                wait(r);
                continue;
            }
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
    // their block. Asks again next time when most were on file.
    void place() {
        std::vector<std::string> keys;
        for (std::size_t r : looked_)
            keys.push_back(db::toText(list_.row(r)[id_]));
        std::vector<bool> known;
        runner_.inTransaction([&] { known = onFile_.find(keys); });
        std::size_t found = 0;
        for (std::size_t i = 0; i < looked_.size(); ++i) {
            if (!known[i]) {
                wait(looked_[i]);
                continue;
            }
            flush();
            ++skipped_;
            ++found;
        }
        asking_ = 2 * found >= looked_.size();
        looked_.clear();
    }

    void wait(std::size_t row) {
        waiting_.push_back(row);
        if (waiting_.size() == runner_.unitsPerBlock())
            flush();
    }

    // Saves the waiting rows. Starts asking again when the blocks found most
    // of them on file.
    void flush() {
        if (waiting_.empty())
            return;
        std::vector<SaveUnit> units = normalSaveUnits(list_, waiting_);
        runner_.setShared(0, text::nowStamp());
        std::size_t onFileBefore = runner_.counts().onFile;
        std::optional<PartFailure> failure = runner_.save(units);
        if (failure) {
            result_.failedRow = waiting_[failure->unit];
            keepCounts();
            throw failure->error;
        }
        if (2 * (runner_.counts().onFile - onFileBefore) > waiting_.size())
            asking_ = true;
        waiting_.clear();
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
    std::vector<std::size_t> looked_, waiting_;
    std::size_t skipped_ = 0;
    bool asking_ = true; // rows are looked up before they go to a block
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

std::vector<SaveUnit> normalSaveUnits(const dataset::RecordSet& list,
                                      const std::vector<std::size_t>& rows) {
    const SaveWrites& w = normalSaveWrites();
    std::vector<std::size_t> fields;
    for (const SaveValue& v : w.values)
        fields.push_back(list.fieldIndex(v.name));
    std::vector<SaveUnit> units;
    units.reserve(rows.size());
    for (std::size_t r : rows) {
        std::vector<db::Value> values = list.row(r).values();
        SaveUnit& unit = units.emplace_back(w.values.size());
        for (std::size_t k = 0; k < w.values.size(); ++k) {
            const db::Value& v = values[fields[k]];
            if (w.values[k].kind == SaveValue::Kind::Text)
                unit[k] = db::toText(v);
            else if (!db::isNull(v) || w.values[k].name != "SALE_PRICE")
                unit[k] = db::toDouble(v);
        }
    }
    return units;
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
    auto start = std::chrono::steady_clock::now();
    result.refreshWarning = refreshProducts(conn, {Refresh::CategoryNames, Refresh::SupplierNames});
    result.refreshSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace exchange
