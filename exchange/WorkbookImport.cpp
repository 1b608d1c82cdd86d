/*
 * Reads the rows after a product sheet's header into a record-set list and builds the messages
 * that say where a bad cell is. importIntoList maps each field to a sheet column through a
 * ColumnMap, or by position when none is given. It leaves out blank rows and rows whose product
 * number is already in the list, whether from before or from earlier in the sheet. It appends and
 * posts every other row, and at the first cell that cannot be stored it discards that row and
 * throws with cellPlace leading the message. rethrowWithOtherProblems is used inside a catch of
 * that error to add how many more problems the sheet has, and listSheetRead sizes the read's
 * per-row limit by a packed list row.
 */
#include "WorkbookImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "SheetProblems.h"
#include "platform/OnScopeExit.h"
#include "platform/text/Text.h"

namespace exchange {

// The sheet row is used as given, and the column index is turned into letters by
// workbook::columnName. The product number is added only when there is one, and the result always
// ends in the full-width colon so the reason can follow directly.
std::string cellPlace(std::size_t sheetRow, std::size_t column, const std::string& caption,
                      const std::string& key) {
    std::string place = "第 " + std::to_string(sheetRow) + " 列 " +
                        workbook::columnName(std::uint32_t(column)) + " 欄（" + caption + "）";
    if (!key.empty())
        place += "，商品編號 " + key;
    return place + "：";
}

// Only one leading character is removed, so "''abc" becomes "'abc". Spaces in front of the prefix
// keep it in place, which is why callers trim before calling this.
std::string_view stripPrefix(std::string_view cell) {
    if (!cell.empty() && (cell[0] == '\'' || cell[0] == '\x7F'))
        cell.remove_prefix(1);
    return cell;
}

// The bare throw needs an exception in flight, so this works only inside a catch. With 0 or 1
// problems the error is rethrown untouched; with 3 it gains "（另有 2 個問題）". A RecordSetError keeps
// its field index, and any other exception type leaves the inner try unchanged.
void rethrowWithOtherProblems(std::size_t problems) {
    if (problems <= 1)
        throw;
    std::string more = "（另有 " + std::to_string(problems - 1) + " 個問題）";
    try {
        throw;
    } catch (const dataset::RecordSetError& e) {
        if (e.field())
            throw dataset::RecordSetError(e.what() + more, *e.field());
        throw dataset::RecordSetError(e.what() + more);
    } catch (const ConvertError& e) {
        throw ConvertError(e.what() + more);
    }
}

// The per-row share is fixed by the field count alone, so a sheet of short cells is limited just
// as a sheet of long ones.
workbook::IsolatedRead listSheetRead(const dataset::RecordSet& list) {
    workbook::IsolatedRead how;
    how.limits = workbook::sheetLimits(list.fieldCount());
    // A row packed: the string that holds it, the allocator's share, a tag
    // for every field, and the row's place in the grid.
    how.limits.heldPerRow =
        std::uint32_t(sizeof(dataset::PackedRow) + 16 + list.fieldCount() + sizeof(std::uint32_t));
    return how;
}

void importIntoList(const workbook::Grid& grid, dataset::RecordSet& list, ImportResult& result,
                    const Progress& progress, std::vector<ImportedRow>* sheetRows,
                    const ColumnMap* columns) {
    // The map is copied so that the default by-position map and a given one are used the same way;
    // a field with no column reads as an empty cell.
    const ColumnMap map = columns ? *columns : ColumnMap::byPosition(list.fieldCount());
    auto cellOf = [&](std::size_t field, std::size_t row) -> std::string_view {
        auto c = map.column(field);
        return c ? grid.cell(*c, row) : std::string_view();
    };
    result = {};
    std::size_t idField = list.fieldIndex("PROD_ID");
    // The set starts with every non-empty number already in the list and gains each appended one,
    // so a number repeated later in the sheet is skipped as well. An empty number is never
    // entered, so a row without one is never skipped here.
    std::unordered_set<std::string> onList;
    onList.reserve(list.rowCount() + grid.rowCount());
    for (std::size_t r = 0; r < list.rowCount(); ++r)
        if (auto id = list.row(r).textAt(idField); !id.empty())
            onList.emplace(id);

    std::size_t rows = grid.rowCount();
    std::size_t n = list.fieldCount();
    // Progress counts data rows, with a total of rows - 1 (0 for an empty grid); a false answer
    // before the first row stops the import with nothing read.
    result.cancelled = !report(progress, 0, rows > 0 ? rows - 1 : 0);
    // Row 0 is the header and is never imported.
    for (std::size_t r = 1; r < rows && !result.cancelled; ++r) {
        if (!report(progress, r, rows - 1)) {
            result.cancelled = true;
            break;
        }
        ++result.rowsRead;
        // A blank row inside the sheet is left out (the problems list it).
        if (blankRow(grid, r, map)) {
            ++result.blank;
            continue;
        }
        // The number is trimmed, loses its prefix, then is trimmed again, so " 'A001 " is compared
        // as "A001".
        std::string key = text::trim(stripPrefix(text::trim(cellOf(idField, r))));
        if (onList.count(key)) {
            ++result.skipped;
            continue;
        }
        auto place = [&](std::size_t field) {
            return cellPlace(grid.sheetRow(r), map.column(field).value_or(field),
                             list.fields()[field].label(), key);
        };
        // append opens a new row, and the guard cancels it on every way out, including a throw
        // that is not caught below. Only a successful post dismisses it.
        list.append();
        // A row that cannot be stored is discarded, whatever went wrong.
        platform::OnScopeExit discard([&] { list.cancel(); });
        try {
            for (std::size_t i = 0; i < n; ++i) {
                std::string_view cell = cellOf(i, r);
                // An empty float cell stores null; otherwise NaN marks text that does not parse,
                // which becomes a ConvertError led by the cell's place.
                if (list.fields()[i].kind == dataset::FieldKind::Float) {
                    std::string t = text::trim(cell);
                    if (t.empty()) {
                        list.setValue(i, db::Value{});
                        continue;
                    }
                    double d = text::toFloatDef(t, std::numeric_limits<double>::quiet_NaN());
                    if (std::isnan(d))
                        throw ConvertError(place(i) + "'" + text::excerpt(cell) +
                                           "' 不是有效的數值");
                    list.setValue(i, d);
                } else {
                    // Non-float cells keep their text as the sheet held it, apart from the one
                    // prefix character, and are not trimmed.
                    list.setValue(i, std::string(stripPrefix(cell)));
                }
            }
            list.post();
        } catch (const dataset::RecordSetError& e) {
            if (!e.field())
                throw;
            throw dataset::RecordSetError(place(*e.field()) + e.what(), *e.field());
        }
        discard.dismiss();
        // The number is read back from the row as stored. Only rows with a non-empty number are
        // recorded for later duplicates and reported in sheetRows, but every posted row counts as
        // appended.
        if (auto id = list.row(list.recNo()).textAt(idField); !id.empty()) {
            onList.emplace(id);
            if (sheetRows)
                sheetRows->push_back({std::string(id), grid.sheetRow(r)});
        }
        ++result.appended;
    }
}

} // namespace exchange
