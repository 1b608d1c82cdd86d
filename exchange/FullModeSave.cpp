/*
 * Turns full-mode sheet rows into saved products. deriveFullModeRow trims and fills defaults from
 * the cells, fullModeSaveUnit orders those values for the save statements, and FullModeSave
 * collects units in sheet order and hands them to SaveRunner a block at a time, recording the
 * failures of individual rows. upsertFullMode runs that save and then, unless stopped, the closing
 * refreshes. unsavedSheetRows and writeFailedSheetRows turn the result into a workbook that can be
 * corrected and imported back.
 */
#include "FullModeSave.h"

#include <chrono>
#include <optional>

#include "SaveRunner.h"
#include "SheetProblems.h"
#include "platform/db/KeyLookup.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetWriter.h"

namespace exchange {

namespace {

// A blank or unparsable cell counts as 0.
double number(std::string_view cell) {
    return text::toFloatDef(text::trim(cell), 0);
}

// Keeps the first n characters as text::leftChars counts them, then trims what is left.
std::string cut(const std::string& s, std::size_t n) {
    return text::trim(text::leftChars(s, n));
}

} // namespace

FullModeRow deriveFullModeRow(const workbook::Grid& g, std::size_t row) {
    auto cell = [&](FullModeColumn col) { return text::trim(g.cell(col, row)); };
    auto amount = [&](FullModeColumn col) { return number(g.cell(col, row)); };
    FullModeRow r;
    r.categoryId = text::trim(cell(kCategoryIdColumn));
    // A six-character category code gets a leading zero: "123456" becomes "0123456".
    if (text::codePoints(r.categoryId) == 6)
        r.categoryId = "0" + r.categoryId;
    r.categoryName = cell(kCategoryNameColumn);
    r.key = cell(kKeyColumn);
    std::string name = cell(kNameColumn);
    // The name and the short name both come from column D, cut to 50 and 20 characters.
    r.name = cut(name, 50);
    r.shortName = cut(name, 20);
    r.barcode = cell(kBarcodeColumn);
    // A blank barcode defaults to the product number; an empty key leaves it empty as well.
    if (r.barcode.empty())
        r.barcode = r.key;
    r.unit = cell(kUnitColumn);
    if (r.unit.empty())
        r.unit = "PC";
    r.scale = cut(cell(kScaleColumn), 20);
    r.priceA = amount(kPriceAColumn);
    r.priceB = amount(kPriceBColumn);
    r.priceC = amount(kPriceCColumn);
    r.cost = amount(kCostColumn);
    r.supplierId = cell(kSupplierIdColumn);
    r.supplierName = cell(kSupplierNameColumn);
    r.moneyId = cell(kMoneyIdColumn);
    r.originalPrice = amount(kOriginalPriceColumn);
    r.description = cell(kDescriptionColumn);
    r.groupName = cell(kGroupNameColumn);
    r.binding = cell(kBindingColumn);
    r.verType = cell(kVerTypeColumn);
    r.keyWord = cell(kKeyWordColumn);
    return r;
}

std::string descriptionBytes(const std::string& t) {
    std::string out = "\xEF\xBB\xBF";
    for (const auto& line : text::splitLines(t)) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string failureLine(const std::string& key) {
    return key + "轉檔失敗..";
}

std::string failureText(const RowFailure& f) {
    return failureLine(f.key) + "　第 " + std::to_string(f.sheetRow) + " 列：" +
           db::messageLine(f.reason);
}

namespace {

// The full-mode save: every row holding anything, in sheet order, many to a
// statement (SaveRunner); a row whose product part fails is listed with its
// reason and the run goes on.
class FullModeSave {
  public:
    FullModeSave(const workbook::Grid& grid, db::Connection& conn, const std::string& owner,
                 UpsertResult& result)
        : grid_(grid), result_(result),
          runner_(conn, fullModeSaveWrites(), {text::nowStamp(), owner}) {}

    // Throws the DatabaseError of a description that fails (the rows before
    // it are committed).
    void run(const Progress& progress) {
        std::size_t rows = grid_.rowCount();
        // A progress that refuses at the start marks the run cancelled before any row is taken.
        result_.cancelled = !report(progress, 0, rows);
        // A header row a clerk kept is no product.
        result_.headerRow = fullModeHeaderRow(grid_);
        std::size_t first = result_.headerRow ? 1 : 0;
        result_.nextRow = first;
        // nextRow advances only after a row is taken. A stop at row i therefore leaves nextRow =
        // i, and a full run leaves it at the row count.
        for (std::size_t i = first; i < rows && !result_.cancelled; ++i, result_.nextRow = i) {
            if (!report(progress, i + 1, rows)) {
                result_.cancelled = true;
                break;
            }
            take(i);
        }
        flush(); // what was looked at is saved, also when stopped
        runner_.finish();
        keepCounts();
    }

  private:
    void take(std::size_t row) {
        // An entirely blank row is counted and skipped; it is neither saved nor reported as
        // failed.
        if (grid_.rowIsEmpty(row)) {
            ++result_.blank;
            return;
        }
        ++result_.rows;
        FullModeRow r = deriveFullModeRow(grid_, row);
        if (r.key.empty()) {
            // Flushing first puts the earlier rows' failures into result_.failed before this row's
            // failure.
            flush(); // the failures stay in sheet order
            result_.failed.push_back({r.key, grid_.sheetRow(row), "C 欄（商品編號）是空的", row});
            return;
        }
        units_.push_back(fullModeSaveUnit(r));
        rows_.push_back(row);
        // A block is sent as soon as it holds the number of units one statement carries.
        if (units_.size() == runner_.unitsPerBlock())
            flush();
    }

    void flush() {
        if (units_.empty())
            return;
        // Shared value 0 is set to a fresh stamp before each block is saved.
        runner_.setShared(0, text::nowStamp());
        auto listed = [this](const PartFailure& f) { fail(f); };
        // Per-row failures come back through listed. A returned failure ends the run, and the
        // counts are kept first so the result shows what was already committed.
        std::optional<PartFailure> failure = runner_.save(units_, listed);
        if (failure) {
            keepCounts();
            throw failure->error;
        }
        // Units are cleared only after a successful save, so fail() can still index them during
        // the save.
        units_.clear();
        rows_.clear();
    }

    void fail(const PartFailure& f) {
        // f.unit indexes units_ and rows_ alike. Value 0 of a unit is the product number,
        // following the order in fullModeSaveUnit.
        std::size_t row = rows_[f.unit];
        result_.failed.push_back(
            {db::toText(units_[f.unit][0]), grid_.sheetRow(row), f.error.what(), row});
    }

    void keepCounts() {
        result_.inserted = runner_.counts().inserted;
        result_.updated = runner_.counts().updated;
    }

    const workbook::Grid& grid_;
    UpsertResult& result_;
    SaveRunner runner_;
    std::vector<SaveUnit> units_;
    std::vector<std::size_t> rows_; // grid row per unit
};

} // namespace

workbook::ReadLimits fullModeSheetLimits() {
    return workbook::sheetLimits(kFullModeColumns);
}

// These values must stay in the order fullModeSaveWrites() takes them; an empty description is
// passed as a null value.
SaveUnit fullModeSaveUnit(const FullModeRow& r) {
    return {r.key,
            r.barcode,
            r.name,
            r.shortName,
            r.scale,
            r.categoryId,
            r.categoryName,
            r.supplierId,
            r.supplierName,
            r.unit,
            r.moneyId,
            r.groupName,
            r.binding,
            r.verType,
            r.keyWord,
            r.priceA,
            r.priceB,
            r.priceC,
            r.cost,
            r.originalPrice,
            r.description.empty() ? db::Value{} : db::Value(descriptionBytes(r.description))};
}

std::size_t rowsPerStatement() {
    // Worked out once, on the first call.
    static const std::size_t rows = SaveRunner::unitsPerBlock(fullModeSaveWrites());
    return rows;
}

void upsertFullMode(const workbook::Grid& grid, db::Connection& conn, const std::string& owner,
                    UpsertResult& result, const Progress& progress) {
    // The result is reset first, so nothing from an earlier run remains. The refreshes are skipped
    // after a stop and timed otherwise.
    result = {};
    FullModeSave(grid, conn, owner, result).run(progress);
    if (result.cancelled)
        return;
    auto start = std::chrono::steady_clock::now();
    result.refreshWarning = refreshProducts(conn, {Refresh::CategoryNames, Refresh::SupplierCodes});
    result.refreshSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<RowFailure> unsavedSheetRows(const workbook::Grid& grid, const UpsertResult& result) {
    std::vector<RowFailure> rows = result.failed;
    // Rows from nextRow on were never reached. After a full run nextRow equals the row count, so
    // nothing is added here.
    for (std::size_t r = result.nextRow; r < grid.rowCount(); ++r)
        if (!grid.rowIsEmpty(r))
            rows.push_back({text::trim(grid.cell(kKeyColumn, r)), grid.sheetRow(r),
                            "未處理：回存在這一列之前停止", r});
    return rows;
}

void writeFailedSheetRows(const workbook::Grid& grid, const std::vector<RowFailure>& failed,
                          const std::string& path) {
    workbook::SheetWriter w(path, "Sheet1");
    for (unsigned c = 0; c < kFullModeColumns; ++c)
        w.textColumn(c); // as typed: codes keep their leading zeros
    unsigned out = 0;
    for (const RowFailure& f : failed) {
        for (unsigned c = 0; c < kFullModeColumns; ++c)
            w.text(out, c, grid.cell(c, f.gridRow));
        // The reason goes in the column just after the layout's last column (Y).
        w.text(out, kFullModeColumns, db::messageLine(f.reason));
        ++out;
    }
    w.close();
}

} // namespace exchange
