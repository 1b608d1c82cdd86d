#pragma once
// Every problem of a product sheet found in one pass, before anything is
// appended or saved: where it is, what the cell holds and why the row would
// not save (or what the clerk should know about it).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Progress.h"
#include "platform/NamedError.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/workbook/Grid.h"

namespace exchange {

struct SheetProblem {
    std::size_t sheetRow = 0;          // as the spreadsheet numbers it
    std::optional<std::size_t> column; // sheet column from 0; none: the whole row
    std::string caption;               // the column's caption
    std::string value;                 // the cell's text, cut to an excerpt
    std::string reason;
    // The row would not be saved; otherwise it is something to know (a
    // reference not on file, a blank row left out).
    bool blocking = true;

    // "第 12 列 C 欄（商品名稱）'…'：reason" (the column when there is one).
    std::string describe() const;
};

struct SheetProblems {
    std::vector<SheetProblem> list;
    std::size_t blocking() const;
    // Sheet rows with a problem that keeps them from being saved.
    std::set<std::size_t> blockedRows() const;
};

// Widths and not-null columns as the database declares them, read from its
// catalogue, so that an upgraded or customised database is checked as it
// is. Keys are "TABLE.COLUMN".
struct ColumnRules {
    std::map<std::string, std::size_t> length; // characters, text columns only
    std::set<std::string> notNull;
    // The column each value a save writes goes to, by the value's name.
    std::map<std::string, std::string> columnOf;
    static ColumnRules read(db::Connection& conn, const std::vector<std::string>& tables);
};

// A workbook's header row that cannot be read as the product layout.
class ColumnMapError : public platform::NamedError {
  public:
    using platform::NamedError::NamedError;
    const char* className() const noexcept override { return "ColumnMapError"; }
};

// Which sheet column each list field comes from. A first row whose captions
// each stand over their own field's column (all of them or some) reads by
// position; one with a caption elsewhere reads by caption (said in
// `notice`), fields without a caption staying empty; a first row without any
// caption reads by position with a warning in `notice`. Throws
// ColumnMapError when a caption is there twice, or, reading by caption, a
// required field's caption is missing.
struct ColumnMap {
    std::vector<std::optional<std::size_t>> columns; // per list field
    std::string notice;

    static ColumnMap byPosition(std::size_t fields);
    std::optional<std::size_t> column(std::size_t field) const {
        return field < columns.size() ? columns[field] : std::nullopt;
    }
};
ColumnMap mapColumns(const workbook::Grid& grid, const std::vector<dataset::FieldDef>& fields);

// A row holding nothing in the columns read.
bool blankRow(const workbook::Grid& grid, std::size_t row, const ColumnMap& map);

// Every problem of the rows after the header of a product sheet read into a
// list of `fields`: blank rows (left out), required cells, numbers that are
// not numbers, text longer than its column or missing where the column
// takes no null, product numbers twice in the file, and, with a connection,
// category and supplier codes not on file (looked up a few hundred keys per
// statement).
// With `skipOnFile` (the import, which leaves those rows out), a row whose
// product is on file has no problem but a blank or repeated number.
SheetProblems validateListSheet(const workbook::Grid& grid, const ColumnMap& map,
                                const std::vector<dataset::FieldDef>& fields,
                                const ColumnRules& rules, db::Connection* conn,
                                const Progress& progress = {}, bool skipOnFile = false);

// The reasons of the rows that did not (or would not) save, by sheet row:
// each blocking problem as "C 欄（商品名稱）：reason".
using RowReasons = std::map<std::size_t, std::vector<std::string>>;
RowReasons blockingReasons(const SheetProblems& problems);

// Writes these sheet rows of a product sheet to a workbook that imports
// back once corrected: the list's captions and the reason's caption, then
// each row's cells by field (as the sheet held them, through `map`) and its
// reasons joined in the last column. Throws WorkbookError.
void writeProblemRows(const workbook::Grid& grid, const ColumnMap& map,
                      const std::vector<dataset::FieldDef>& fields, const RowReasons& rows,
                      const std::string& path);

// The catalogue's rules for what the normal save writes.
ColumnRules normalSaveRules(db::Connection& conn);

// A full-mode sheet: true when its first row holds the layout's captions (a
// header, not a product).
bool fullModeHeaderRow(const workbook::Grid& grid);

// Every problem of a full-mode sheet's rows (the header row left out):
// blank rows, an empty product number, text the save cuts or the columns
// cannot hold, amounts that are not numbers (saved as 0), and product
// numbers twice in the file (the later row wins).
SheetProblems validateFullModeSheet(const workbook::Grid& grid, const ColumnRules& rules);

// The catalogue's rules for what the full-mode save writes.
ColumnRules fullModeSaveRules(db::Connection& conn);

} // namespace exchange
