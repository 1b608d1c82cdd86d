/*
 * Works out, before a full-mode upsert runs, what it would change. planFullMode gathers the
 * sheet's product keys (the last row wins for a repeated key), reads those already on file in
 * batches inside one read-committed transaction, and compares each stored value with what
 * deriveFullModeRow gives for the sheet row. Keys not on file become new products; the rest are
 * either counted unchanged or listed with their differing fields and their stored values in layout
 * order. The preview text, the preview workbook and the undo workbook are all built from that
 * plan.
 */
#include "FullModePlan.h"

#include <map>
#include <optional>

#include "FullModeSave.h"
#include "ProductList.h"
#include "SheetProblems.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetWriter.h"

namespace exchange {

namespace {

// Products read per statement: each key is a context of the statement, and
// the columns' subqueries take 16 more (the engine allows 256).
constexpr std::size_t kKeysPerRead = 100;
// The description is compared on its first bytes and its length.
constexpr std::size_t kDescriptionBytesRead = 8000;

// What the upsert writes, each value as a column of the read: its caption,
// the expression that reads it, whether it is a number, the layout column
// that holds it (for the undo workbook), and the value the upsert writes.
struct Written {
    const char* caption;
    std::string expression;
    bool number;
    std::optional<FullModeColumn> column;
    // An entry has text set when number is false and amount set when number is true; planFullMode
    // calls only the one that number selects, so the other may be left empty.
    std::string (*text)(const FullModeRow&);
    double (*amount)(const FullModeRow&);
};

// The MAX subquery yields a single value, or null when the product has no price at that level. For
// example, price(2) compares X.PRICE_NO with 2.
std::string price(int level) {
    return "(SELECT MAX(X.DEFINE_PRICE) FROM PROD_PRICE X WHERE X.PROD_ID = P.PROD_ID AND "
           "X.PRICE_NO = " +
           std::to_string(level) + ")";
}

// MAX keeps the subquery to one value per product; it is null when there is no PRODUCT_FORBOOK
// row.
std::string book(const char* column) {
    return std::string("(SELECT MAX(B.") + column +
           ") FROM PRODUCT_FORBOOK B WHERE B.PROD_ID = P.PROD_ID)";
}

std::string cost(const char* column) {
    return std::string("(SELECT MAX(C.") + column +
           ") FROM PRODUCT2 C WHERE C.PROD_ID = P.PROD_ID)";
}

// The order of this list fixes the column order of selectSql and the offsets planFullMode uses
// into each stored row. Entries built with none are compared with an empty string, so any stored
// value there is shown as changed to empty. Tax kind is compared with "Y", and both cost columns
// are compared with r.cost. Entries with no column stay out of the undo workbook.
const std::vector<Written>& written() {
    using R = const FullModeRow&;
    auto none = [](R) { return std::string(); };
    static const std::vector<Written> w = {
        {"商品條碼", "P.PROD_BARCODE", false, kBarcodeColumn, [](R r) { return r.barcode; }, {}},
        {"商品名稱", "P.PROD_NAME", false, kNameColumn, [](R r) { return r.name; }, {}},
        {"商品簡稱", "P.PROD_SNAME", false, {}, [](R r) { return r.shortName; }, {}},
        {"商品規格", "P.PROD_SCALE", false, kScaleColumn, [](R r) { return r.scale; }, {}},
        {"第二代碼", "P.PROD_ID2", false, {}, none, {}},
        {"第二名稱", "P.PROD_ENAME", false, {}, none, {}},
        {"分類代號", "P.PD_ITEMID", false, kCategoryIdColumn, [](R r) { return r.categoryId; }, {}},
        {"分類名稱",
         "P.PD_ITEMNAME",
         false,
         kCategoryNameColumn,
         [](R r) { return r.categoryName; },
         {}},
        {"屬性代號", "P.PD_CLASSID", false, {}, none, {}},
        {"屬性名稱", "P.PD_CLASSNAME", false, {}, none, {}},
        {"廠商代號",
         "P.SUPP_CORP_ID",
         false,
         kSupplierIdColumn,
         [](R r) { return r.supplierId; },
         {}},
        {"廠商名稱",
         "P.SUPP_CORP_NAME",
         false,
         kSupplierNameColumn,
         [](R r) { return r.supplierName; },
         {}},
        {"單位", "P.UNIT_ID", false, kUnitColumn, [](R r) { return r.unit; }, {}},
        {"品牌代號", "P.BRAND_ID", false, {}, none, {}},
        {"商品品牌", "P.BRAND_NAME", false, {}, none, {}},
        {"稅別", "P.TAX_KIND", false, {}, [](R) { return std::string("Y"); }, {}},
        {"市價", "P.SALE_PRICE", true, kPriceAColumn, {}, [](R r) { return r.priceA; }},
        {"產地", "P.PRODUCTION_PLACE", false, {}, none, {}},
        {"產地幣別", "P.MONEY_ID", false, kMoneyIdColumn, [](R r) { return r.moneyId; }, {}},
        {"產地售價",
         "P.ORIGINAL_PRICE",
         true,
         kOriginalPriceColumn,
         {},
         [](R r) { return r.originalPrice; }},
        {"成本", cost("FIRST_COST"), true, kCostColumn, {}, [](R r) { return r.cost; }},
        {"標準成本", cost("STD_COST"), true, {}, {}, [](R r) { return r.cost; }},
        {"群組", book("GROUP_NAME"), false, kGroupNameColumn, [](R r) { return r.groupName; }, {}},
        {"裝訂", book("BINDING"), false, kBindingColumn, [](R r) { return r.binding; }, {}},
        {"版本", book("VER_TYPE"), false, kVerTypeColumn, [](R r) { return r.verType; }, {}},
        {"關鍵字", book("KEY_WORD"), false, kKeyWordColumn, [](R r) { return r.keyWord; }, {}},
        {"價格 0", price(0), true, {}, {}, [](R r) { return r.priceA; }},
        {"價格 1", price(1), true, kPriceBColumn, {}, [](R r) { return r.priceB; }},
        {"價格 2", price(2), true, kPriceCColumn, {}, [](R r) { return r.priceC; }},
        {"價格 3", price(3), true, {}, {}, [](R r) { return r.priceA; }},
        {"價格 4", price(4), true, {}, {}, [](R r) { return r.priceB; }},
        {"價格 5", price(5), true, {}, {}, [](R r) { return r.priceB; }},
        {"價格 6", price(6), true, {}, {}, [](R r) { return r.priceA; }},
    };
    return w;
}

// A null number becomes an empty string; any other value goes through text::formatGeneral, the
// same formatting used for the new value in the preview.
std::string numberText(const db::Value& v) {
    return db::isNull(v) ? std::string() : text::formatGeneral(db::toDouble(v));
}

// The description's text from its stored bytes: the mark at its start taken
// off, its lines joined with line feeds.
std::string descriptionText(const std::string& bytes) {
    // Removes the UTF-8 byte-order mark when the bytes begin with it (rfind at position 0 tests
    // for a prefix). Lines are then joined with "\n", which undoes the CR LF endings that
    // descriptionBytes adds.
    std::string t = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    std::string out;
    for (const std::string& line : text::splitLines(t))
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

// Result columns: PROD_ID at index 0, one per written() entry, then the description's first
// kDescriptionBytesRead bytes as octets, then its full octet length. Each key of the batch comes
// in as KEYS.K.
std::string selectSql(std::size_t keys) {
    std::string sql = "SELECT P.PROD_ID";
    for (const Written& w : written())
        sql += ", " + w.expression;
    sql += ", (SELECT CAST(SUBSTRING(D.PROD_DESCRIPTION FROM 1 FOR " +
           std::to_string(kDescriptionBytesRead) + ") AS VARCHAR(" +
           std::to_string(kDescriptionBytesRead) +
           ") CHARACTER SET OCTETS) FROM PRODUCT_DESCRIPTION D WHERE D.PROD_ID = P.PROD_ID), "
           "(SELECT OCTET_LENGTH(D.PROD_DESCRIPTION) FROM PRODUCT_DESCRIPTION D WHERE D.PROD_ID "
           "= P.PROD_ID) FROM " +
           keysTable(keys) + " JOIN PRODUCT P ON P.PROD_ID = KEYS.K";
    return sql;
}

} // namespace

// Adds up the differing fields of every changed product; new products add nothing.
std::size_t FullModePlan::fieldChanges() const {
    std::size_t n = 0;
    for (const FullModeChange& c : changed)
        n += c.fields.size();
    return n;
}

FullModePlan planFullMode(const workbook::Grid& grid, db::Connection& conn) {
    // The last row of each key, as the upsert leaves it.
    std::map<std::string, std::size_t> rowOf;
    std::vector<std::string> keys;
    // Row 0 is skipped when it holds the layout's captions. Blank rows and rows with an empty
    // trimmed key are skipped as well.
    for (std::size_t r = fullModeHeaderRow(grid) ? 1 : 0; r < grid.rowCount(); ++r) {
        if (grid.rowIsEmpty(r))
            continue;
        std::string key = text::trim(grid.cell(kKeyColumn, r));
        if (key.empty())
            continue;
        // A repeated key keeps its first position in keys, but rowOf moves to the later row. For
        // example, "A" on rows 2 and 5 gives keys = {A} and rowOf[A] = 5.
        if (rowOf.emplace(key, r).second)
            keys.push_back(key);
        else
            rowOf[key] = r;
    }
    RowsByKey onFile;
    {
        // All batches are read inside one transaction, which is committed once the reading is
        // done.
        db::Transaction tx(conn, true, db::Isolation::ReadCommitted);
        db::Query q(&conn);
        std::string prepared;
        // The keys are read kKeysPerRead at a time; 250 keys give reads of 100, 100 and 50, each
        // with selectSql sized to its own batch.
        for (std::size_t from = 0; from < keys.size(); from += kKeysPerRead) {
            std::size_t n = std::min(kKeysPerRead, keys.size() - from);
            readRowsByKey(q, prepared, selectSql(n), keys, from, n, onFile);
        }
        tx.commit();
    }
    FullModePlan plan;
    const auto& w = written();
    for (const std::string& key : keys) {
        std::size_t r = rowOf[key];
        auto it = onFile.find(key);
        // A key with no stored row is listed as new and is not compared.
        if (it == onFile.end()) {
            plan.newProducts.push_back({key, grid.sheetRow(r)});
            continue;
        }
        const std::vector<db::Value>& stored = it->second;
        FullModeRow row = deriveFullModeRow(grid, r);
        // onFile gets one empty cell per layout column, so the columns that are never read, and
        // any column this loop does not fill, stay empty in the undo row.
        FullModeChange change{
            key, grid.sheetRow(r), {}, std::vector<std::string>(kFullModeColumns)};
        change.onFile[kKeyColumn] = key;
        for (std::size_t i = 0; i < w.size(); ++i) {
            // The offset is i + 1 because stored[0] holds PROD_ID.
            const db::Value& v = stored[i + 1];
            std::string before = w[i].number ? numberText(v) : db::toText(v);
            if (w[i].column)
                change.onFile[*w[i].column] = before;
            // A stored null number always counts as changed, even when the new amount is 0. Texts
            // must match exactly.
            bool differs = w[i].number ? db::isNull(v) || db::toDouble(v) != w[i].amount(row)
                                       : before != w[i].text(row);
            if (differs)
                change.fields.push_back(
                    {w[i].caption, before,
                     w[i].number ? text::formatGeneral(w[i].amount(row)) : w[i].text(row)});
        }
        // The description: written only when the row has one.
        std::string stored_bytes = db::toText(stored[w.size() + 1]);
        // A null length means there is no description row, and it is treated as 0 bytes.
        std::size_t length =
            db::isNull(stored[w.size() + 2]) ? 0 : std::size_t(db::toInt(stored[w.size() + 2]));
        // The description goes into the undo row only when it was read whole; a longer one leaves
        // column T empty.
        if (length <= kDescriptionBytesRead)
            change.onFile[kDescriptionColumn] = descriptionText(stored_bytes);
        if (!row.description.empty()) {
            std::string bytes = descriptionBytes(row.description);
            // Only the byte length and the first kDescriptionBytesRead bytes are compared. A
            // 9000-byte description with the same length and the same first 8000 bytes therefore
            // counts as unchanged.
            if (bytes.size() != length || bytes.substr(0, kDescriptionBytesRead) != stored_bytes)
                change.fields.push_back({"說明", text::excerpt(descriptionText(stored_bytes)),
                                         text::excerpt(row.description)});
        }
        if (change.fields.empty())
            ++plan.unchanged;
        else
            plan.changed.push_back(std::move(change));
    }
    return plan;
}

// One line per changed field, followed by one line per new product.
std::string fullModePreviewText(const FullModePlan& plan) {
    std::string out;
    for (const FullModeChange& c : plan.changed)
        for (const auto& f : c.fields)
            out += "變更\t" + c.key + "\t" + f.caption + "\t" + f.before + "\t" + f.after + "\n";
    for (const auto& [key, row] : plan.newProducts)
        out += "新增\t" + key + "\n";
    return out;
}

void writeFullModePreview(const FullModePlan& plan, const std::string& path) {
    workbook::SheetWriter w(path, "Sheet1");
    // Row 0 holds these captions, and every column is written as text.
    const char* header[] = {"商品編號", "欄位", "原值", "新值"};
    for (unsigned c = 0; c < 4; ++c) {
        w.textColumn(c);
        w.text(0, c, header[c]);
    }
    unsigned r = 1;
    for (const FullModeChange& c : plan.changed)
        for (const auto& f : c.fields) {
            const std::string cells[] = {c.key, f.caption, f.before, f.after};
            for (unsigned k = 0; k < 4; ++k)
                w.text(r, k, cells[k]);
            ++r;
        }
    for (const auto& [key, row] : plan.newProducts) {
        w.text(r, 0, key);
        // A new product takes a single row: its key and a marker, with no field or values.
        w.text(r, 1, "（新商品）");
        ++r;
    }
    w.close();
}

// No header row: each row is one changed product's stored values in layout order, ready to be
// imported in full mode.
void writeFullModeUndo(const FullModePlan& plan, const std::string& path) {
    workbook::SheetWriter w(path, "Sheet1");
    for (unsigned c = 0; c < kFullModeColumns; ++c)
        w.textColumn(c); // as typed: codes keep their leading zeros
    unsigned r = 0;
    for (const FullModeChange& c : plan.changed) {
        for (unsigned col = 0; col < kFullModeColumns; ++col)
            w.text(r, col, c.onFile[col]);
        ++r;
    }
    w.close();
}

} // namespace exchange
