/*
 * Turns a product workbook into an update plan and then applies it. sheetProducts reads the
 * sheet's rows, and planUpdate reads the stored rows of the same keys through readProducts (a full
 * pass, or keyed statements built by keysTable and run by readRowsByKey) and compares them field
 * by field. The preview, undo and text writers only read the plan, and refuseIncompleteNew drops
 * new products that lack required fields. applyUpdate then re-reads each block of changed products
 * locked, skips those no longer as planned, and writes the rest; after that it inserts the new
 * products with saveNewProducts. Plan and update share the column order of updatedFields, so both
 * sides must be given the same fields.
 */
#include "ProductUpdate.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "ProductList.h"
#include "ProductSave.h"
#include "ProductWorkbook.h"
#include "SaveBatch.h"
#include "SaveRunner.h"
#include "WorkbookImport.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetWriter.h"

namespace exchange {

namespace {

// Keys asked per statement when products are read by their numbers: with a
// lock, an IN list, which the engine tests again for every row it returns
// (so short lists); without, a join with the keys as a derived table of one
// row per key, each a context of the statement (at most 256 there).
constexpr std::size_t kKeysPerLockedRead = 100;
constexpr std::size_t kKeysPerRead = 200;
// From this many keys, a third of the table or more is read in one pass.
constexpr std::size_t kKeysForAScan = 2000;

// Any kind other than Float, whatever it is, is compared, shown and written as text.
bool isText(const dataset::FieldDef& f) {
    return f.kind != dataset::FieldKind::Float;
}

// A value as the list holds it: empty text is none, a number a double.
db::Value normalised(const dataset::FieldDef& f, db::Value v) {
    // Both sides of a comparison go through here. A Float field stored as 12 becomes 12.0 and
    // equals a sheet cell read as 12.0, and an empty stored text becomes none, so it equals an
    // empty cell.
    if (db::isNull(v))
        return {};
    if (!isText(f))
        return db::toDouble(v);
    std::string t = db::toText(v);
    return t.empty() ? db::Value{} : db::Value{t};
}

// Gives the none value as an empty cell and doubles in general format; the preview, undo and
// conflict texts all use it.
std::string shown(const db::Value& v) {
    if (db::isNull(v))
        return "";
    if (auto* d = std::get_if<double>(&v))
        return text::formatGeneral(*d);
    return db::toText(v);
}

// Reads the updated fields of these products as they are stored ("...
// WHERE PROD_ID IN (...)" with the keys bound), `lock`ed for the caller's
// transaction when asked.
std::map<std::string, std::vector<db::Value>>
readProducts(db::Connection& conn, const std::vector<dataset::FieldDef>& fields,
             const std::vector<std::size_t>& updated, const std::vector<std::string>& keys,
             bool lock) {
    RowsByKey out;
    std::string columns;
    for (std::size_t i : updated)
        columns += (columns.empty() ? "" : ", ") + fields[i].name;
    db::Query q(&conn);
    // Only unlocked reads may take the full pass; a locked read always goes by key, a block at a
    // time.
    if (!lock && keys.size() >= kKeysForAScan) {
        // Keys of a good part of the table: one pass over it costs less than
        // a look-up per key (100,000 of 100,000: 1.0 s against 2.3 s here).
        q.setSql("SELECT COUNT(*) FROM PRODUCT");
        q.open();
        std::size_t rows = std::size_t(db::toInt(q.value(0)));
        q.close();
        // With 2,000 keys and 5,000 rows, 6,000 ≥ 5,000 gives one pass; with 10,000 rows, 6,000 <
        // 10,000 and the keyed statements run instead.
        if (keys.size() * 3 >= rows) {
            std::unordered_set<std::string> wanted(keys.begin(), keys.end());
            q.setSql("SELECT " + columns + " FROM PRODUCT");
            for (q.open(); !q.eof(); q.next())
                if (wanted.count(db::toText(q.value(0)))) {
                    std::vector<db::Value> row = q.takeRow();
                    out[db::toText(row[0])] = std::move(row);
                }
            q.close();
            return out;
        }
    }
    // Unlocked, 450 keys run as statements of 200, 200 and 50; the last one's text differs, so
    // only it is prepared again.
    std::size_t step = lock ? kKeysPerLockedRead : kKeysPerRead;
    std::string prepared;
    for (std::size_t from = 0; from < keys.size(); from += step) {
        std::size_t n = std::min(step, keys.size() - from);
        std::string sql;
        if (lock) {
            std::string in;
            for (std::size_t k = 0; k < n; ++k)
                in += (k ? ", :K" : ":K") + std::to_string(k);
            sql = "SELECT " + columns + " FROM PRODUCT WHERE PROD_ID IN (" + in + ") WITH LOCK";
        } else {
            std::string prefixed;
            for (std::size_t i : updated)
                prefixed += (prefixed.empty() ? "P." : ", P.") + fields[i].name;
            sql = "SELECT " + prefixed + " FROM " + keysTable(n) +
                  " JOIN PRODUCT P ON P.PROD_ID = KEYS.K";
        }
        // prepared lives across iterations, so blocks of equal size reuse one prepared statement.
        readRowsByKey(q, prepared, sql, keys, from, n, out);
    }
    return out;
}

// A stored row's values as the list would hold them.
std::vector<db::Value> normalisedRow(const std::vector<dataset::FieldDef>& fields,
                                     const std::vector<std::size_t>& updated,
                                     std::vector<db::Value> row) {
    // The row's columns are in updated order, so column j is normalised as field updated[j].
    for (std::size_t j = 0; j < updated.size(); ++j)
        row[j] = normalised(fields[updated[j]], std::move(row[j]));
    return row;
}

// Local time as "YYYYmmdd-HHMMSS", 15 characters, which fits the 32-byte buffer.
std::string stampNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
    return b;
}

} // namespace

// For count 2 this gives "(SELECT CAST(:K0 …) AS K FROM RDB$DATABASE UNION ALL SELECT CAST(:K1 …)
// AS K FROM RDB$DATABASE) KEYS", one row per key; callers pass a count of at least 1.
std::string keysTable(std::size_t count) {
    std::string rows;
    for (std::size_t k = 0; k < count; ++k)
        rows += std::string(k ? " UNION ALL " : "") + "SELECT CAST(:K" + std::to_string(k) +
                " AS VARCHAR(8191)) AS K FROM RDB$DATABASE";
    return "(" + rows + ") KEYS";
}

void readRowsByKey(db::Query& q, std::string& prepared, const std::string& sql,
                   const std::vector<std::string>& keys, std::size_t from, std::size_t count,
                   RowsByKey& out) {
    if (prepared != sql) { // the same text runs again without a prepare
        q.setSql(sql);
        q.setKeyLookup(true);
        prepared = sql;
    }
    // Parameter k takes keys[from + k], so the same key vector serves every block.
    for (std::size_t k = 0; k < count; ++k)
        q.setAt(k, keys[from + k]);
    for (q.open(); !q.eof(); q.next()) {
        std::vector<db::Value> row = q.takeRow();
        // A later row whose first column has the same text replaces the earlier one in out.
        out[db::toText(row[0])] = std::move(row);
    }
    q.close();
}

// Field indices from 0 up to and including ORIGINAL_PRICE; a field list without that name yields
// every field.
std::vector<std::size_t> updatedFields(const std::vector<dataset::FieldDef>& fields) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out.push_back(i);
        if (fields[i].name == "ORIGINAL_PRICE")
            break;
    }
    return out;
}

std::vector<SheetProduct> sheetProducts(const workbook::Grid& grid, const ColumnMap& map,
                                        const std::vector<dataset::FieldDef>& fields,
                                        const SheetProblems& problems) {
    std::set<std::size_t> blocked = problems.blockedRows();
    std::vector<SheetProduct> out;
    // Row 0 is the header; rows after it that are blocked by a problem or blank in the mapped
    // columns are skipped.
    for (std::size_t r = 1; r < grid.rowCount(); ++r) {
        if (blocked.count(grid.sheetRow(r)) || blankRow(grid, r, map))
            continue;
        SheetProduct p{grid.sheetRow(r), std::vector<db::Value>(fields.size())};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto c = map.column(i);
            std::string_view cell = c ? grid.cell(*c, r) : std::string_view();
            // An empty or blank numeric cell stays none, and an empty text cell, after its prefix
            // is stripped, also stays none.
            if (!isText(fields[i])) {
                std::string t = text::trim(cell);
                if (!t.empty())
                    p.values[i] = text::toFloatDef(t, 0);
            } else if (std::string_view v = stripPrefix(cell); !v.empty()) {
                p.values[i] = std::string(v);
            }
        }
        // The key as the import reads it.
        p.values[0] = text::trim(stripPrefix(text::trim(db::toText(p.values[0]))));
        if (!db::toText(p.values[0]).empty())
            out.push_back(std::move(p));
    }
    return out;
}

std::size_t UpdatePlan::fieldChanges() const {
    std::size_t n = 0;
    for (const ProductChange& c : changed)
        n += c.changes.size();
    return n;
}

UpdatePlan planUpdate(const std::vector<SheetProduct>& products,
                      const std::vector<dataset::FieldDef>& fields, db::Connection& conn,
                      bool emptyClears, const Progress& progress) {
    UpdatePlan plan;
    plan.emptyClears = emptyClears;
    std::vector<std::size_t> updated = updatedFields(fields);
    std::vector<std::string> keys;
    for (const SheetProduct& p : products)
        keys.push_back(db::toText(p.values[0]));
    std::map<std::string, std::vector<db::Value>> onFile;
    {
        // The stored rows are read in a read-committed transaction that is committed at once, so
        // nothing stays open while the user looks at the plan.
        db::Transaction tx(conn, true, db::Isolation::ReadCommitted);
        onFile = readProducts(conn, fields, updated, keys, false);
        tx.commit();
    }
    for (std::size_t n = 0; n < products.size(); ++n) {
        // On cancel the products from n on land nowhere in the plan: not new, not changed, not
        // unchanged.
        if (!report(progress, n, products.size()))
            break;
        const SheetProduct& p = products[n];
        auto it = onFile.find(keys[n]);
        // A key not on file makes a new product, whatever its other values.
        if (it == onFile.end()) {
            plan.newProducts.push_back(p);
            continue;
        }
        std::vector<db::Value> stored = normalisedRow(fields, updated, it->second);
        // onFile and after both start as the stored row; only after is amended below, so the
        // update can later compare with onFile.
        ProductChange change{keys[n], p.sheetRow, stored, stored, {}};
        // j starts at 1, so the key itself is never a change.
        for (std::size_t j = 1; j < updated.size(); ++j) {
            const dataset::FieldDef& f = fields[updated[j]];
            db::Value now = normalised(f, p.values[updated[j]]);
            // With emptyClears off, an empty cell leaves the field as stored instead of clearing
            // it.
            if (db::isNull(now) && !emptyClears)
                continue;
            // The values compare as variants: a stored 12.0 equals a cell's 12.0, but a text "12"
            // does not equal the number 12.
            if (now == change.onFile[j])
                continue;
            change.changes.push_back({updated[j], change.onFile[j], now});
            change.after[j] = now;
        }
        if (change.changes.empty())
            ++plan.unchanged;
        else
            plan.changed.push_back(std::move(change));
    }
    return plan;
}

// Every column is a text column, so old and new values appear as shown() gives them; a new
// product's row has its key, a fixed caption and the value of list field 2.
void writePreview(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                  const std::string& path) {
    workbook::SheetWriter w(path, "Sheet1");
    for (unsigned c = 0; c < 4; ++c)
        w.textColumn(c);
    const char* header[] = {"商品編號", "欄位", "原值", "新值"};
    for (unsigned c = 0; c < 4; ++c)
        w.text(0, c, header[c]);
    unsigned r = 1;
    for (const ProductChange& p : plan.changed)
        for (const FieldChange& f : p.changes) {
            w.text(r, 0, p.key);
            w.text(r, 1, fields[f.field].label());
            w.text(r, 2, shown(f.before));
            w.text(r, 3, shown(f.after));
            ++r;
        }
    for (const SheetProduct& p : plan.newProducts) {
        w.text(r, 0, db::toText(p.values[0]));
        w.text(r, 1, "（新商品）");
        w.text(r, 3, db::toText(p.values[2]));
        ++r;
    }
    w.close();
}

// Data columns follow updated's order, which is field order from index 0, so each value lands
// under its own header; fields after ORIGINAL_PRICE get a header but no values.
void writeUndo(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
               const std::string& path) {
    std::vector<std::size_t> updated = updatedFields(fields);
    workbook::SheetWriter w(path, "Sheet1");
    for (std::size_t j = 0; j < updated.size(); ++j)
        if (isText(fields[updated[j]]))
            w.textColumn(unsigned(j));
    for (std::size_t i = 0; i < fields.size(); ++i)
        w.text(0, unsigned(i), fields[i].label());
    // The caption sits after the last field's header, where isUndoSheet looks for it in row 0.
    w.text(0, unsigned(fields.size()), kUndoCaption);
    unsigned r = 1;
    for (const ProductChange& p : plan.changed) {
        for (std::size_t j = 0; j < updated.size(); ++j) {
            const db::Value& v = p.onFile[j];
            if (auto* d = std::get_if<double>(&v))
                w.number(r, unsigned(j), *d);
            else
                w.text(r, unsigned(j), (j == 0 ? std::string(kTextMarker) : "") + shown(v));
        }
        ++r;
    }
    w.close();
}

// An empty grid has no header row and is never an undo sheet.
bool isUndoSheet(const workbook::Grid& grid) {
    for (std::size_t c = 0; c < grid.colCount() && grid.rowCount() > 0; ++c)
        if (text::trim(grid.cell(c, 0)) == kUndoCaption)
            return true;
    return false;
}

namespace {

// Puts "<stem>.<what>-<stamp>.xlsx" in the input's folder; two calls within the same second give
// the same name.
std::string besideWithTime(const std::string& input, const char* what) {
    std::filesystem::path p(input);
    return (p.parent_path() / (p.stem().string() + "." + what + "-" + stampNow() + ".xlsx"))
        .string();
}

} // namespace

std::string undoFileName(const std::string& input) {
    return besideWithTime(input, "undo");
}

std::string previewFileName(const std::string& input) {
    return besideWithTime(input, "preview");
}

std::string previewText(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields) {
    std::string out;
    for (const ProductChange& p : plan.changed)
        for (const FieldChange& f : p.changes)
            out += "變更\t" + p.key + "\t" + fields[f.field].label() + "\t" + shown(f.before) +
                   "\t" + shown(f.after) + "\n";
    for (const SheetProduct& p : plan.newProducts)
        out += "新增\t" + db::toText(p.values[0]) + "\t" + db::toText(p.values[2]) + "\n";
    return out;
}

// Each missing required field adds a problem of its own, so a product that lacks two fields gives
// two problems and leaves the plan once.
void refuseIncompleteNew(UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                         const ColumnMap& map, SheetProblems& problems) {
    std::vector<SheetProduct> complete;
    for (SheetProduct& p : plan.newProducts) {
        bool whole = true;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && db::isNull(p.values[i])) {
                problems.list.push_back({p.sheetRow, map.column(i), fields[i].label(), "",
                                         "欄位 '" + fields[i].label() + "' 必須有值（新商品）",
                                         true});
                whole = false;
            }
        if (whole)
            complete.push_back(std::move(p));
    }
    plan.newProducts = std::move(complete);
}

namespace {

// The update's writes: the changed products in blocks, each compared with
// what the plan read while its row is locked, then written.
class Update {
  public:
    // salePrice_ is the position of SALE_PRICE among the updated fields, and stays empty when that
    // field is not updated.
    Update(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
           db::Connection& conn, UpdateResult& result)
        : plan_(plan), fields_(fields), conn_(conn), result_(result),
          updated_(updatedFields(fields)),
          runner_(conn, updateSaveWrites(), {db::Value{text::nowStamp()}}) {
        for (std::size_t j = 0; j < updated_.size(); ++j)
            if (fields_[updated_[j]].name == "SALE_PRICE")
                salePrice_ = j;
    }

    // Progress is asked before each block; on cancel the later blocks are neither read nor
    // written, and the blocks already saved stay counted.
    void run(const Progress& progress) {
        std::size_t step = runner_.unitsPerBlock(), n = plan_.changed.size();
        for (std::size_t from = 0; from < n; from += step) {
            if (!report(progress, from, n)) {
                result_.cancelled = true;
                break;
            }
            saveChunk(from, std::min(step, n - from));
        }
        runner_.finish();
        result_.updated = runner_.counts().updated;
    }

  private:
    // which maps each unit back to its index in plan.changed, because conflicts leave gaps; the
    // locked read and the comparison run inside runner_.inTransaction.
    void saveChunk(std::size_t from, std::size_t count) {
        std::vector<SaveUnit> units;
        std::vector<std::size_t> which;
        runner_.inTransaction([&] {
            std::vector<std::string> keys;
            for (std::size_t i = from; i < from + count; ++i)
                keys.push_back(plan_.changed[i].key);
            auto now = readProducts(conn_, fields_, updated_, keys, true);
            for (std::size_t i = from; i < from + count; ++i) {
                const ProductChange& p = plan_.changed[i];
                auto it = now.find(p.key);
                if (it == now.end()) {
                    result_.conflicts.push_back(
                        {p.key, p.sheetRow, "已不在資料庫（預覽之後被刪除）"});
                    continue;
                }
                if (std::string why = conflict(p, normalisedRow(fields_, updated_, it->second));
                    !why.empty()) {
                    result_.conflicts.push_back({p.key, p.sheetRow, why});
                    continue;
                }
                units.push_back(unitOf(p, it->second));
                which.push_back(i);
            }
        });
        // A failed unit is traced through which to its product's key; the counts are taken after
        // finish and before the error goes to the caller.
        if (auto failure = runner_.save(units)) {
            result_.failedKey = plan_.changed[which[failure->unit]].key;
            runner_.finish();
            result_.updated = runner_.counts().updated;
            throw failure->error;
        }
    }

    // Why the product may not be written: a field no longer as the plan read
    // it; empty when it may.
    std::string conflict(const ProductChange& p, const std::vector<db::Value>& now) const {
        // The key column is skipped; the first field that differs from the planned read names the
        // conflict.
        for (std::size_t j = 1; j < updated_.size(); ++j)
            if (now[j] != p.onFile[j])
                return "預覽之後已被他人修改：" + fields_[updated_[j]].label() + " 由 '" +
                       shown(p.onFile[j]) + "' 改為 '" + shown(now[j]) + "'";
        return {};
    }

    // The values the update writes: the changed fields' new values (a
    // cleared text as empty text, as the saves write none), every other field
    // exactly as it is stored, so that nothing the plan did not list changes.
    SaveUnit unitOf(const ProductChange& p, const std::vector<db::Value>& stored) const {
        // The unit starts from the raw stored row, not the normalised one, so the fields that did
        // not change are written back byte for byte.
        SaveUnit unit = stored;
        for (const FieldChange& c : p.changes) {
            std::size_t j = 0;
            // c.field always comes from updated_, so this search ends within it.
            while (updated_[j] != c.field)
                ++j;
            unit[j] = isText(fields_[c.field]) && db::isNull(c.after) ? db::Value{std::string()}
                                                                      : c.after;
        }
        // The level-0 price follows the market price only when it changed.
        db::Value zero;
        // The appended level-0 price is none when the market price did not change. 100 to 120
        // gives 120.0, 100 to empty gives 0.0, and an unchanged 100 gives none.
        if (salePrice_ && p.after[*salePrice_] != p.onFile[*salePrice_])
            zero = db::isNull(p.after[*salePrice_]) ? 0.0 : db::toDouble(p.after[*salePrice_]);
        unit.push_back(zero);
        return unit;
    }

    const UpdatePlan& plan_;
    const std::vector<dataset::FieldDef>& fields_;
    db::Connection& conn_;
    UpdateResult& result_;
    std::vector<std::size_t> updated_;
    std::optional<std::size_t> salePrice_;
    SaveRunner runner_;
};

} // namespace

void applyUpdate(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                 db::Connection& conn, const std::string& wuid, const std::string& owner,
                 UpdateResult& result, const Progress& progress) {
    result = {};
    // The connection is opened before the Update's runner and its reads use it.
    conn.open();
    Update(plan, fields, conn, result).run(progress);
    if (result.cancelled)
        return;
    // The new products, as the normal save inserts them; it ends with the
    // name refreshes.
    dataset::RecordSet list;
    list.setFields(fields);
    list.createDataSet();
    // Rows are appended in plan order, so saved.failedRow indexes both list and plan.newProducts.
    for (const SheetProduct& p : plan.newProducts)
        list.appendRow(p.values);
    SaveResult saved;
    try {
        saveNewProducts(list, conn, wuid, owner, saved, progress);
    } catch (const db::DatabaseError&) {
        // The count of inserted products and the failing key are recorded before the error is
        // rethrown.
        result.inserted = saved.saved;
        if (saved.failedRow)
            result.failedKey = db::toText(list.row(*saved.failedRow)[0]);
        throw;
    }
    result.inserted = saved.saved;
    // A cancel during the insert shows here; result.updated still holds the updates made before
    // it.
    result.cancelled = saved.cancelled;
    result.refreshWarning = saved.refreshWarning;
}

} // namespace exchange
