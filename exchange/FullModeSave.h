#pragma once
// Full mode: every row of the sheet (no header row) is a product, inserted
// when its number is not on file, otherwise updated, with its cost row, book
// row, seven price levels and description.

#include <string>
#include <vector>

#include "Progress.h"
#include "SaveWrites.h"
#include "platform/db/Connection.h"
#include "platform/workbook/Grid.h"

namespace exchange {

// The full-mode sheet, column by column (A is 0): what each letter holds.
enum FullModeColumn : std::size_t {
    kCategoryIdColumn,    // A
    kCategoryNameColumn,  // B
    kKeyColumn,           // C, the product number
    kNameColumn,          // D, name and short name
    kBarcodeColumn,       // E
    kUnitColumn,          // F
    kScaleColumn,         // G
    kPriceAColumn,        // H, market price and levels 0, 3, 6
    kPriceBColumn,        // I, levels 1, 4, 5
    kPriceCColumn,        // J, level 2
    kCostColumn,          // K
    kSupplierIdColumn,    // L
    kSupplierNameColumn,  // M
    kUnreadNColumn,       // N
    kMoneyIdColumn,       // O
    kOriginalPriceColumn, // P
    kUnreadQColumn,       // Q
    kUnreadRColumn,       // R
    kUnreadSColumn,       // S
    kDescriptionColumn,   // T
    kGroupNameColumn,     // U
    kBindingColumn,       // V
    kVerTypeColumn,       // W
    kKeyWordColumn,       // X
    kFullModeColumns      // how many: the reason of a failed row goes after them
};

// The caption of each column, as the import grid's headings show it.
// clang-format off
inline constexpr const char* kFullModeCaptions[kFullModeColumns] = {
    "分類代號", "分類名稱", "商品編號", "商品名稱", "商品條碼", "單位",
    "規格",     "售價A",    "售價B",    "售價C",    "成本",     "廠商代號",
    "廠商名稱", "（不讀）", "幣別",     "原幣價格", "（不讀）", "（不讀）",
    "（不讀）", "說明",     "群組",     "裝訂",     "版本",     "關鍵字"};
// clang-format on

// The values a sheet row stands for, derived from its cells.
struct FullModeRow {
    std::string categoryId, categoryName, key, name, shortName, barcode, unit, scale;
    double priceA = 0, priceB = 0, priceC = 0, cost = 0, originalPrice = 0;
    std::string supplierId, supplierName, moneyId, description, groupName, binding, verType,
        keyWord;
};
FullModeRow deriveFullModeRow(const workbook::Grid& grid, std::size_t row);

// How a full-mode workbook is read: a full sheet of its columns fits.
workbook::ReadLimits fullModeSheetLimits();

// The description as stored: UTF-8 byte-order mark, then every line of the
// text followed by CR LF.
std::string descriptionBytes(const std::string& text);

// A sheet row that did not save.
struct RowFailure {
    std::string key;          // its product number (trimmed column C)
    std::size_t sheetRow = 0; // as the spreadsheet numbers it
    std::string reason;       // the database's message, or what is missing
    std::size_t gridRow = 0;  // in the grid that was saved
};

struct UpsertResult {
    std::size_t rows = 0;     // rows holding anything
    std::size_t blank = 0;    // entirely blank rows, skipped
    bool headerRow = false;   // the first row held the layout's captions: skipped
    std::size_t inserted = 0; // committed
    std::size_t updated = 0;  // committed
    std::vector<RowFailure> failed;
    bool cancelled = false;  // stopped on request before the end
    std::size_t nextRow = 0; // the first grid row not looked at (all: the row count)
    // Why the closing refreshes did not run (another save held the rows);
    // empty when they ran.
    std::string refreshWarning;
    double refreshSeconds = 0; // how long the closing refreshes took
};

// The line the failure list shows for a product number.
std::string failureLine(const std::string& key);
// That line with the sheet row and the reason beside it.
std::string failureText(const RowFailure& f);

// The rows a run did not save: those that failed, then (after a stop) every
// row holding anything that it did not reach, marked "未處理：…".
std::vector<RowFailure> unsavedSheetRows(const workbook::Grid& grid, const UpsertResult& result);

// The rows that did not save, as the sheet has them (columns A to X), with the
// row and reason in column Y: corrected, the workbook imports back in full
// mode. Throws WorkbookError.
void writeFailedSheetRows(const workbook::Grid& grid, const std::vector<RowFailure>& failed,
                          const std::string& path);

// Rows a statement of the full-mode save carries.
std::size_t rowsPerStatement();

// A derived row's values as the full-mode save's statements take them
// (fullModeSaveWrites()): texts, prices, cost, price at origin, then the
// description's bytes (null when it has none).
SaveUnit fullModeSaveUnit(const FullModeRow& row);

// Saves every row. An entirely blank row is skipped; a row without a product
// number in column C, or whose product part fails, leaves nothing of it and
// goes to result.failed with its reason; the run goes on. A row that meets
// another clerk's save of the same product is tried again after it (the
// last writer wins, as if the saves had run one after the other). A failing
// description ends the run with its error (rows before it stay saved). A
// product and its description are committed together. A progress that
// answers false stops after the current row; what is whole is committed and
// the refreshes do not run. At the end, refreshes the category names and
// fills missing supplier codes from the supplier names. Throws DatabaseError.
void upsertFullMode(const workbook::Grid& grid, db::Connection& conn, const std::string& ownerStamp,
                    UpsertResult& result, const Progress& progress = {});

} // namespace exchange
