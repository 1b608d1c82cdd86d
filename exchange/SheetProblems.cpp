/*
 * Checks workbook sheets before a save and lists each problem by sheet row, marking it as blocking
 * or only noted. List sheets are matched to fields by their header captions, or else read by
 * position. Full-mode sheets have a fixed layout whose rows are derived first. Length and not-null
 * limits come from ColumnRules, read from the database catalogue for the tables a SaveWrites
 * writes, so the checks follow the schema the save will meet. blockedRows and blockingReasons
 * gather the blocking problems by row, and writeProblemRows writes those rows to a new sheet with
 * their reasons in an added column. Database look-ups run in short read-committed transactions
 * that are committed before the functions return.
 */
#include "SheetProblems.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "FullModeSave.h"
#include "ProductWorkbook.h"
#include "SaveWrites.h"
#include "WorkbookImport.h"
#include "platform/db/KeyLookup.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetWriter.h"

namespace exchange {

namespace {

// The separator goes only between items: {"A", "B"} gives "A、B", and an empty list gives "".
std::string joined(const std::vector<std::string>& parts, const char* sep = "、") {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : sep) + p;
    return out;
}

std::string columnText(std::size_t column) {
    return workbook::columnName(std::uint32_t(column)) + " 欄";
}

bool isNumber(std::string_view text) {
    // NaN is the default, so an unparsable text reads as NaN while any parsed value, zero
    // included, counts as a number.
    return !std::isnan(text::toFloatDef(text, std::numeric_limits<double>::quiet_NaN()));
}

// Both counts are in code points, as the callers measure them.
std::string tooLong(std::size_t chars, std::size_t limit) {
    return "長度 " + text::grouped(chars) + " 字，超過欄位上限 " + text::grouped(limit) + " 字";
}

// What the save writes from each value of a SaveWrites, by the value's name.
ColumnRules rulesFor(db::Connection& conn, const SaveWrites& writes) {
    std::vector<std::string> tables;
    for (const SaveValue& v : writes.values) {
        // The table is the text before the first dot; "PRODUCT_FORBOOK.GROUP_NAME" gives
        // "PRODUCT_FORBOOK". An empty column gives an empty table and is skipped, and each table
        // is listed once.
        std::string table = v.column.substr(0, v.column.find('.'));
        if (!table.empty() && std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
    }
    ColumnRules rules = ColumnRules::read(conn, tables);
    // columnOf maps a value's name to "TABLE.COLUMN", the same key form read() uses, so a check
    // goes from name to column to limit.
    for (const SaveValue& v : writes.values)
        if (!v.column.empty())
            rules.columnOf[v.name] = v.column;
    return rules;
}

} // namespace

// Cells of unmapped columns are ignored. A row whose only text lies outside the mapped columns
// still counts as blank.
bool blankRow(const workbook::Grid& grid, std::size_t row, const ColumnMap& map) {
    if (grid.rowIsEmpty(row))
        return true;
    for (const auto& c : map.columns)
        if (c && !grid.cell(*c, row).empty())
            return false;
    return true;
}

std::string SheetProblem::describe() const {
    // The column and caption are added only when a column is set, and the caption only when
    // non-empty. The value is quoted only when non-empty, and the reason follows the colon.
    std::string place = "第 " + std::to_string(sheetRow) + " 列";
    if (column)
        place += " " + columnText(*column) + (caption.empty() ? "" : "（" + caption + "）");
    if (!value.empty())
        place += " '" + value + "'";
    return place + "：" + reason;
}

std::size_t SheetProblems::blocking() const {
    std::size_t n = 0;
    for (const SheetProblem& p : list)
        n += p.blocking ? 1 : 0;
    return n;
}

std::set<std::size_t> SheetProblems::blockedRows() const {
    std::set<std::size_t> rows;
    // A row with several blocking problems appears once.
    for (const SheetProblem& p : list)
        if (p.blocking)
            rows.insert(p.sheetRow);
    return rows;
}

ColumnRules ColumnRules::read(db::Connection& conn, const std::vector<std::string>& tables) {
    ColumnRules rules;
    // The catalogue read committed: no table reserved whatever the
    // connection's isolation, and nothing left open for the save.
    db::Transaction tx(conn, true, db::Isolation::ReadCommitted);
    db::Query q(&conn);
    // The column's null flag wins over its domain's flag, and 0 is used when both are null. Any
    // non-zero value marks the column NOT NULL.
    q.setSql("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$CHARACTER_LENGTH, "
             "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS RF "
             "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
             "WHERE RF.RDB$RELATION_NAME = :TABLE_NAME");
    // CHAR and VARCHAR: their declared length in characters.
    constexpr int64_t kChar = 14, kVarchar = 37;
    for (const std::string& table : tables) {
        // One prepared query is rebound per table. It is closed after each table so that it can be
        // opened again.
        q.setString("TABLE_NAME", table);
        for (q.open(); !q.eof(); q.next()) {
            // Catalogue names are fixed-width and padded with spaces. TRIM makes "TABLE.COLUMN"
            // match the keys of columnOf.
            std::string column = table + "." + db::toText(q.value(0));
            int64_t type = db::toInt(q.value(1));
            // Only CHAR and VARCHAR columns with a known character length get a limit. Other types
            // are never length-checked.
            if ((type == kChar || type == kVarchar) && !db::isNull(q.value(2)))
                rules.length[column] = std::size_t(db::toInt(q.value(2)));
            if (db::toInt(q.value(3)) != 0)
                rules.notNull.insert(column);
        }
        q.close();
    }
    tx.commit();
    return rules;
}

ColumnRules normalSaveRules(db::Connection& conn) {
    return rulesFor(conn, normalSaveWrites());
}

ColumnRules fullModeSaveRules(db::Connection& conn) {
    return rulesFor(conn, fullModeSaveWrites());
}

ColumnMap ColumnMap::byPosition(std::size_t fields) {
    // Field i reads column i.
    ColumnMap map;
    for (std::size_t i = 0; i < fields; ++i)
        map.columns.push_back(i);
    return map;
}

ColumnMap mapColumns(const workbook::Grid& grid, const std::vector<dataset::FieldDef>& fields) {
    std::unordered_map<std::string, std::size_t> fieldOf;
    // Maps each caption to its field index. If two fields share a label, emplace keeps the first.
    for (std::size_t i = 0; i < fields.size(); ++i)
        fieldOf.emplace(fields[i].label(), i);
    std::vector<std::vector<std::size_t>> found(fields.size());
    std::vector<std::string> unused;
    std::size_t matched = 0;
    // Only row 0 holds captions, and a grid with no rows skips the loop.
    for (std::size_t c = 0; c < grid.colCount() && grid.rowCount() > 0; ++c) {
        std::string caption = text::trim(stripPrefix(text::trim(grid.cell(c, 0))));
        if (caption.empty())
            continue;
        auto it = fieldOf.find(caption);
        if (it == fieldOf.end()) {
            // A caption that matches no field is kept, cut to 20 characters, for the notice.
            unused.push_back(columnText(c) + "（" + text::excerpt(caption, 20) + "）");
            continue;
        }
        found[it->second].push_back(c);
        // `matched` counts columns, so a caption repeated across columns counts once for each.
        ++matched;
    }
    ColumnMap map = ColumnMap::byPosition(fields.size());
    // When no caption matches, the sheet is read by position. A notice is given only when the grid
    // has a first row at all.
    if (matched == 0) {
        if (grid.rowCount() > 0)
            map.notice = "第 1 列沒有可辨識的欄位標題，依欄位位置讀取";
        return map;
    }
    std::vector<std::string> twice, missing;
    bool inPlace = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (found[i].size() > 1) {
            std::vector<std::string> where;
            for (std::size_t c : found[i])
                where.push_back(columnText(c));
            twice.push_back(fields[i].label() + "（" + joined(where) + "）");
        }
        // This holds when each field found sits only at its own index. For example, captions of
        // fields 0 and 2 over columns 0 and 2 keep the positional reading, and required fields are
        // then not checked.
        inPlace = inPlace && (found[i].empty() || (found[i].size() == 1 && found[i][0] == i));
    }
    // A repeated caption throws before anything else is decided, naming each field with all its
    // columns.
    if (!twice.empty())
        throw ColumnMapError("欄位標題重複：" + joined(twice));
    // Captions each over its own column (all of them, or some): the sheet
    // reads by position, as it always has.
    if (inPlace)
        return map;
    // Missing required captions matter only when the sheet is read by caption.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (found[i].empty() && fields[i].required)
            missing.push_back(fields[i].label());
    if (!missing.empty())
        throw ColumnMapError("缺少必要的欄位標題：" + joined(missing));
    std::vector<std::string> moved, absent;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A field found at column 5, for example, reads from column 5 and is listed as moved. A
        // field with no caption gets no column, so its cells read as empty.
        map.columns[i] = found[i].empty() ? std::nullopt : std::optional(found[i][0]);
        if (found[i].empty())
            absent.push_back(fields[i].label());
        else if (found[i][0] != i)
            moved.push_back(fields[i].label() + "在 " + columnText(found[i][0]));
    }
    map.notice = "欄位依標題對應";
    if (!moved.empty())
        map.notice += "：" + joined(moved);
    if (!absent.empty())
        map.notice += "；沒有的欄位（留空）：" + joined(absent);
    if (!unused.empty())
        map.notice += "；未使用的欄：" + joined(unused);
    return map;
}

SheetProblems validateListSheet(const workbook::Grid& grid, const ColumnMap& map,
                                const std::vector<dataset::FieldDef>& fields,
                                const ColumnRules& rules, db::Connection* conn,
                                const Progress& progress, bool skipOnFile) {
    SheetProblems out;
    std::vector<std::pair<std::size_t, std::string>> rowKeys; // sheet row, product number
    // An index left at fields.size() means the field is absent, and the checks that need it are
    // skipped.
    std::size_t idField = fields.size(), categoryField = fields.size(),
                supplierField = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == "PROD_ID")
            idField = i;
        else if (fields[i].name == "PD_ITEMID")
            categoryField = i;
        else if (fields[i].name == "SUPP_CORP_ID")
            supplierField = i;
    }
    auto cellOf = [&](std::size_t field, std::size_t row) -> std::string_view {
        auto c = map.column(field);
        // An unmapped field reads as an empty cell.
        return c ? grid.cell(*c, row) : std::string_view();
    };
    auto problem = [&](std::size_t row, std::size_t field, std::string_view value,
                       std::string reason, bool blocking = true) {
        auto c = map.column(field);
        out.list.push_back({grid.sheetRow(row), c, fields[field].label(), text::excerpt(value),
                            std::move(reason), blocking});
    };
    std::unordered_map<std::string, std::size_t> firstRowOf;
    // Rows whose references are looked up, with the codes they hold.
    struct Reference {
        std::size_t row, field;
        std::string code;
    };
    std::vector<Reference> references;
    std::size_t rows = grid.rowCount();
    // Row 0 is the header and is never checked, even when the sheet is read by position.
    for (std::size_t r = 1; r < rows; ++r) {
        // When report returns false, the scan stops. The problems found so far still go through
        // the look-ups below.
        if (!report(progress, r, rows))
            break;
        if (blankRow(grid, r, map)) {
            out.list.push_back({grid.sheetRow(r), std::nullopt, "", "", "空白列，略過", false});
            continue;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const dataset::FieldDef& f = fields[i];
            std::string_view cell = cellOf(i, r);
            // Numbers are checked only for whether they parse. Empty is allowed, and there is no
            // length check.
            if (f.kind == dataset::FieldKind::Float) {
                std::string t = text::trim(cell);
                if (!t.empty() && !isNumber(t))
                    problem(r, i, cell, "不是有效的數值");
                continue;
            }
            std::string_view value = stripPrefix(cell);
            auto column = rules.columnOf.find(f.name);
            bool written = column != rules.columnOf.end();
            // A required field's own message wins. Otherwise, a value the save writes into a NOT
            // NULL column must not be empty, and both cases are blocking.
            if (value.empty()) {
                if (f.required)
                    problem(r, i, value, "欄位 '" + f.label() + "' 必須有值");
                else if (written && rules.notNull.count(column->second))
                    problem(r, i, value, "必須有值（資料庫欄位不接受空值）");
                continue;
            }
            // A field the save does not write gets no length check.
            if (!written)
                continue;
            auto limit = rules.length.find(column->second);
            std::size_t chars = text::codePoints(value);
            // Lengths are counted in code points: a limit of 20 with 21 code points gives a
            // problem.
            if (limit != rules.length.end() && chars > limit->second)
                problem(r, i, value, tooLong(chars, limit->second));
        }
        if (idField < fields.size()) {
            std::string key = text::trim(stripPrefix(text::trim(cellOf(idField, r))));
            if (!key.empty()) {
                rowKeys.push_back({grid.sheetRow(r), key});
                // The first sheet row of each key is remembered. Each later row with that key is
                // blocking and names the first row.
                auto [it, first] = firstRowOf.try_emplace(key, grid.sheetRow(r));
                if (!first)
                    problem(r, idField, key,
                            "商品編號與第 " + std::to_string(it->second) +
                                " 列相同，這一列不會匯入");
            }
        }
        // The category code is queued for look-up even when empty. The supplier code is queued
        // only when non-empty.
        if (categoryField < fields.size())
            references.push_back(
                {r, categoryField, std::string(stripPrefix(cellOf(categoryField, r)))});
        if (supplierField < fields.size()) {
            std::string supplier(stripPrefix(cellOf(supplierField, r)));
            if (!supplier.empty())
                references.push_back({r, supplierField, supplier});
        }
    }
    // With no connection, or nothing to look up, the sheet checks alone are returned. skipOnFile
    // needs a look-up only when keys were found.
    if (!conn || (references.empty() && !(skipOnFile && !rowKeys.empty())))
        return out;
    // The codes, each looked up once, a few hundred per statement.
    std::map<std::pair<std::size_t, std::string>, bool> onFile;
    // Keying by field and code means each distinct code is looked up once per field. Every code
    // starts as not found.
    for (const Reference& ref : references)
        onFile.emplace(std::pair(ref.field, ref.code), false);
    // Look-ups only: the latest committed rows, no table reserved whatever
    // the connection's isolation.
    db::Transaction tx(*conn, true, db::Isolation::ReadCommitted);
    for (auto [field, table, column] : {std::tuple{categoryField, "PROD_ITEM", "PD_ITEMID"},
                                        std::tuple{supplierField, "SUPPLIER", "CORP_ID"}}) {
        std::vector<std::string> codes;
        for (const auto& [k, v] : onFile)
            if (k.first == field)
                codes.push_back(k.second);
        if (codes.empty())
            continue;
        // The results line up with `codes` by index. A field that is absent from the sheet has no
        // queued codes and is skipped.
        std::vector<bool> found = db::KeyLookup(*conn, table, column).find(codes);
        for (std::size_t i = 0; i < codes.size(); ++i)
            onFile[{field, codes[i]}] = found[i];
    }
    std::set<std::size_t> rowsOnFile;
    if (skipOnFile) {
        std::vector<std::string> keys;
        // The keys go in rowKeys order, repeats included, so found[i] belongs to rowKeys[i].
        for (const auto& [row, key] : rowKeys)
            keys.push_back(key);
        std::vector<bool> found = db::KeyLookup(*conn, "PRODUCT", "PROD_ID").find(keys);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (found[i])
                rowsOnFile.insert(rowKeys[i].first);
    }
    tx.commit();
    // A row the import leaves out for its product on file keeps only what
    // is wrong with the sheet itself.
    std::erase_if(out.list, [&](const SheetProblem& p) {
        // On a row whose product is on file, every problem is dropped except a repeated-number
        // problem. That problem is recognised by the leading text of the duplicate reason written
        // above.
        return rowsOnFile.count(p.sheetRow) && p.reason.find("商品編號與第") == std::string::npos;
    });
    for (const Reference& ref : references) {
        if (rowsOnFile.count(grid.sheetRow(ref.row)))
            continue;
        if (onFile[{ref.field, ref.code}])
            continue;
        // A missing category or supplier is only noted, not blocking, and rows whose product is on
        // file are skipped.
        problem(ref.row, ref.field, ref.code,
                ref.field == categoryField ? "分類代號不在資料庫（檢測時標記 *）"
                                           : "廠商代號不在資料庫",
                false);
    }
    // In sheet order: the look-ups' problems go after each row's own.
    std::stable_sort(
        out.list.begin(), out.list.end(),
        [](const SheetProblem& a, const SheetProblem& b) { return a.sheetRow < b.sheetRow; });
    return out;
}

RowReasons blockingReasons(const SheetProblems& problems) {
    RowReasons out;
    for (const SheetProblem& p : problems.list) {
        if (!p.blocking)
            continue;
        // The column and caption are prefixed only when the problem has a column.
        std::string where = p.column ? columnText(*p.column) +
                                           (p.caption.empty() ? "" : "（" + p.caption + "）") + "："
                                     : std::string();
        // Reasons are grouped by sheet row, in the order the problems are listed.
        out[p.sheetRow].push_back(where + p.reason);
    }
    return out;
}

void writeProblemRows(const workbook::Grid& grid, const ColumnMap& map,
                      const std::vector<dataset::FieldDef>& fields, const RowReasons& rows,
                      const std::string& path) {
    workbook::SheetWriter w(path, "Sheet1");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].kind != dataset::FieldKind::Float)
            w.textColumn(unsigned(i)); // as typed: codes keep their leading zeros
    for (std::size_t i = 0; i < fields.size(); ++i)
        w.text(0, unsigned(i), fields[i].label());
    // The reason column goes right after the last field.
    w.text(0, unsigned(fields.size()), kReasonCaption);
    unsigned out = 1;
    // Maps sheet rows back to grid rows. For example, if grid row 0 is sheet row 1, then sheet row
    // 7 is grid row 6.
    std::size_t firstSheetRow = grid.rowCount() > 0 ? grid.sheetRow(0) : 0;
    for (const auto& [sheetRow, reasons] : rows) {
        // The first test keeps the unsigned subtraction from wrapping. Rows outside the grid are
        // skipped.
        if (sheetRow < firstSheetRow || sheetRow - firstSheetRow >= grid.rowCount())
            continue;
        std::size_t r = sheetRow - firstSheetRow;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (auto c = map.column(i))
                w.text(out, unsigned(i), grid.cell(*c, r));
        w.text(out, unsigned(fields.size()), joined(reasons, "；"));
        ++out;
    }
    w.close();
}

bool fullModeHeaderRow(const workbook::Grid& grid) {
    // The key column's cell must equal its own caption before any other cell is weighed.
    if (grid.rowCount() == 0 ||
        text::trim(grid.cell(kKeyColumn, 0)) != kFullModeCaptions[kKeyColumn])
        return false;
    std::size_t matched = 0, filled = 0;
    for (std::size_t c = 0; c < grid.colCount(); ++c) {
        std::string t = text::trim(grid.cell(c, 0));
        if (t.empty())
            continue;
        ++filled;
        // A caption beyond the layout's columns counts as filled but never as matched.
        matched += c < kFullModeColumns && t == kFullModeCaptions[c] ? 1 : 0;
    }
    // A product numbered "商品編號" whose row is most of the layout's own
    // captions is the header a clerk kept.
    return 2 * matched > filled;
}

SheetProblems validateFullModeSheet(const workbook::Grid& grid, const ColumnRules& rules) {
    SheetProblems out;
    auto problem = [&](std::size_t row, FullModeColumn c, std::string_view value,
                       std::string reason, bool blocking = true) {
        out.list.push_back({grid.sheetRow(row), std::size_t(c), kFullModeCaptions[c],
                            text::excerpt(value), std::move(reason), blocking});
    };
    std::unordered_map<std::string, std::size_t> firstRowOf;
    // A header row is skipped. Otherwise row 0 is read as a product.
    for (std::size_t r = fullModeHeaderRow(grid) ? 1 : 0; r < grid.rowCount(); ++r) {
        if (grid.rowIsEmpty(r)) {
            out.list.push_back({grid.sheetRow(r), std::nullopt, "", "", "空白列，略過", false});
            continue;
        }
        FullModeRow row = deriveFullModeRow(grid, r);
        if (row.key.empty()) {
            // An empty key is blocking and ends the checks for that row.
            problem(r, kKeyColumn, "", "C 欄（商品編號）是空的");
            continue;
        }
        for (FullModeColumn c :
             {kPriceAColumn, kPriceBColumn, kPriceCColumn, kCostColumn, kOriginalPriceColumn}) {
            std::string t = text::trim(grid.cell(c, r));
            if (!t.empty() && !isNumber(t))
                problem(r, c, t, "不是有效的數值，以 0 寫入", false);
        }
        // Texts the save cuts to a length of its own.
        for (auto [c, most, note] : {std::tuple{kNameColumn, 50, "（簡稱取前 20 字）"},
                                     std::tuple{kScaleColumn, 20, ""}}) {
            std::string t = text::trim(grid.cell(c, r));
            // Lengths are counted in code points of the trimmed text; a name over 50 or a scale
            // over 20 is only noted.
            if (text::codePoints(t) > std::size_t(most))
                problem(r, c, t, "超過 " + std::to_string(most) + " 字，存入時截斷" + note, false);
        }
        // The texts the save writes as they stand, with the value each is.
        const std::tuple<FullModeColumn, const std::string*, const char*> written[] = {
            {kKeyColumn, &row.key, "PROD_ID"},
            {kBarcodeColumn, &row.barcode, "PROD_BARCODE"},
            {kUnitColumn, &row.unit, "UNIT_ID"},
            {kCategoryIdColumn, &row.categoryId, "PD_ITEMID"},
            {kCategoryNameColumn, &row.categoryName, "PD_ITEMNAME"},
            {kSupplierIdColumn, &row.supplierId, "SUPP_CORP_ID"},
            {kSupplierNameColumn, &row.supplierName, "SUPP_CORP_NAME"},
            {kMoneyIdColumn, &row.moneyId, "MONEY_ID"},
            {kGroupNameColumn, &row.groupName, "GROUP_NAME"},
            {kBindingColumn, &row.binding, "BINDING"},
            {kVerTypeColumn, &row.verType, "VER_TYPE"},
            {kKeyWordColumn, &row.keyWord, "KEY_WORD"}};
        for (auto [c, value, name] : written) {
            auto column = rules.columnOf.find(name);
            // Texts with no rule entry get no length check. Those over the schema's limit are
            // blocking.
            if (column == rules.columnOf.end())
                continue;
            auto limit = rules.length.find(column->second);
            std::size_t chars = text::codePoints(*value);
            if (limit != rules.length.end() && chars > limit->second)
                problem(r, c, *value, tooLong(chars, limit->second));
        }
        auto [it, first] = firstRowOf.try_emplace(row.key, grid.sheetRow(r));
        // Unlike on list sheets, a repeated key here is only noted and does not block its row.
        if (!first)
            problem(r, kKeyColumn, row.key,
                    "商品編號與第 " + std::to_string(it->second) + " 列相同，後面的列覆蓋前面的",
                    false);
    }
    return out;
}

} // namespace exchange
