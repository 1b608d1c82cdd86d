// Updating products on file from an exported workbook: the preview lists
// exactly what changes, the update writes exactly that, the undo workbook
// puts it back, a product someone else changed meanwhile is left alone. The
// same cases run embedded and over the loopback server (skipped without).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "exchange/FullModePlan.h"
#include "exchange/FullModeSave.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductUpdate.h"
#include "exchange/ProductWorkbook.h"
#include "exchange/SheetProblems.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetReader.h"
#include "support/TestDatabase.h"

using workbook::Grid;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fixture runs once per backend. Each test gets its own copy of the upgraded database, holding
// one category and products saved the way the normal save stores them. Their change stamps are
// then rewritten, so the stamps an update writes can be told apart.
class Update : public ::testing::TestWithParam<const char*> {
  protected:
    // Holds the database copy and every workbook a test writes, so tests share no files.
    testdata::TempFolder folder;
    db::Connection conn;
    std::vector<dataset::FieldDef> fields = exchange::productListFields();
    // The number of products SetUp saves, with keys key(0) to key(products - 1).
    std::size_t products = 0;

    void SetUp() override {
        // The parameter is "embedded" or "server". The server case opens the same file through
        // localhost and is skipped when no server password is set.
        bool server = std::string(GetParam()) == "server";
        if (server && testdata::serverPassword().empty())
            GTEST_SKIP() << "no loopback server (TAVOLA_TEST_SERVER_PASSWORD)";
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        std::string file = folder.path() + "update.fdb";
        testdata::copyDatabase(testdata::Schema::Upgraded, file);
        // The server form of the database path is "localhost:" followed by the file. The embedded
        // form uses the masterkey password instead of the server's.
        conn.params().setLines({"Database=" + std::string(server ? "localhost:" : "") + file,
                                "user_name=SYSDBA",
                                "password=" + (server ? testdata::serverPassword() : "masterkey"),
                                "servercharset=UTF8", "sqldialect=3",
                                "isolationlevel=ReadCommitted", "waitonlocks=True"});
        // Category '01' must exist before the products that name it are saved.
        exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
        // More products than two blocks carry, saved as the normal save does.
        products = 2 * exchange::productsPerStatement() + 3;
        dataset::RecordSet list;
        list.setFields(fields);
        list.createDataSet();
        for (std::size_t i = 0; i < products; ++i) {
            list.append();
            list.setValue("PROD_ID", key(i));
            list.setValue("PROD_NAME", "商品" + std::to_string(i));
            list.setValue("PD_ITEMID", std::string("01"));
            list.setValue("UNIT_ID", std::string("個"));
            // Every product gets a distinct price, i + 0.5, so product 3 has 3.5. The first test
            // reads these back as its "before" values.
            list.setValue("SALE_PRICE", double(i) + 0.5);
            list.setValue("WUID", std::string("w"));
            list.post();
        }
        exchange::SaveResult r;
        exchange::saveNewProducts(list, conn, "w", "owner", r);
        // A fatal failure in SetUp keeps the test body from running on a half-built table.
        ASSERT_EQ(r.saved, products);
        // Stamps of another day and clerk: the update's own show.
        exec("update PRODUCT set CHG_DATETIME = '2020/01/01 08:00:00', CHG_USER = 'old', "
             "CHG_HOST = '10.0.0.9'");
    }
    // Pads to four digits so that text order matches number order, as the tables' "order by
    // PROD_ID" needs. For example, key(7) is "P0007" and key(203) is "P0203".
    static std::string key(std::size_t i) {
        std::string digits = std::to_string(i);
        return "P" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
    }
    // Runs a statement on the fixture's connection, or on the given one, as the conflict test does
    // for a second clerk.
    void exec(const std::string& sql, db::Connection* c = nullptr) {
        db::Query q(c ? c : &conn);
        q.setSql(sql);
        q.exec();
    }
    // Every row of a table as text, in key order.
    Rows table(const std::string& sql) {
        db::Query q(&conn);
        q.setSql(sql);
        Rows out;
        // NULL becomes "<null>", so a NULL and an empty text compare as different.
        for (q.open(); !q.eof(); q.next()) {
            out.emplace_back();
            for (const db::Value& v : q.takeRow())
                out.back().push_back(db::isNull(v) ? "<null>" : db::toText(v));
        }
        return out;
    }
    // Row order by key lets before and after snapshots be compared index by index. The tests treat
    // column 0 as PROD_ID.
    Rows productRows() { return table("select * from PRODUCT order by PROD_ID"); }
    Rows priceRows() {
        return table("select PROD_ID, PRICE_NO, DEFINE_PRICE from PROD_PRICE order by 1, 2");
    }
    // The products as exported, as a sheet's rows.
    Rows exported() {
        dataset::RecordSet list;
        list.setFields(fields);
        list.setConnection(&conn);
        // Loads every product from the table, writes the export workbook and reads it back. Tests
        // therefore edit exactly what a user would. Row 0 is the header, and product i sits on row
        // i + 1.
        exchange::loadAll(list);
        std::string path = folder.path() + "export.xlsx";
        exchange::writeProductWorkbook(list, path);
        Grid g = workbook::readSheet(path, "Sheet1");
        Rows rows(g.rowCount(), std::vector<std::string>(g.colCount()));
        for (std::size_t r = 0; r < g.rowCount(); ++r)
            for (std::size_t c = 0; c < g.colCount(); ++c)
                rows[r][c] = g.cell(c, r);
        return rows;
    }
    // Plans an update the way the window does: map the sheet's columns, validate the sheet,
    // collect its products, then compare them with the table. emptyClears lets an empty cell clear
    // a field, which the undo workbook needs.
    exchange::UpdatePlan plan(const Grid& g, bool emptyClears = false) {
        std::vector<dataset::FieldDef> check = fields;
        for (auto& f : check)
            f.required = f.name == "PROD_ID"; // products on file need no owner
        exchange::ColumnMap map = exchange::mapColumns(g, check);
        auto problems =
            exchange::validateListSheet(g, map, check, exchange::normalSaveRules(conn), &conn);
        // Validation uses the relaxed copy of the fields, while the plan compares against the real
        // field list.
        return exchange::planUpdate(exchange::sheetProducts(g, map, check, problems), fields, conn,
                                    emptyClears);
    }
    // Returns fields.size(), one past the last column, when no field has the name.
    std::size_t column(const std::string& name) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == name)
                return i;
        return fields.size();
    }
};

// Every TEST_P below runs twice, once embedded and once against the server.
INSTANTIATE_TEST_SUITE_P(Backends, Update, ::testing::Values("embedded", "server"));

// Export, change names and prices in a few rows (across block boundaries),
// preview, update, undo: the preview lists exactly those fields, the update
// writes exactly them (whole rows compared) with the change stamps, and the
// undo workbook puts every product back as it was.
TEST_P(Update, ThePreviewListsWhatTheUpdateWritesAndTheUndoPutsItBack) {
    Rows sheet = exported();
    // The sheet holds a header plus one row per product.
    ASSERT_EQ(sheet.size(), products + 1);
    std::size_t b = exchange::productsPerStatement();
    std::size_t name = column("PROD_NAME"), price = column("SALE_PRICE"),
                scale = column("PROD_SCALE");
    std::map<std::string, std::vector<std::string>> expected; // key → "caption:old>new"
    // These products straddle block edges. With b = 100 they are products 3, 100, 101 and 202, on
    // sheet rows 4, 101, 102 and 203.
    for (std::size_t i : {std::size_t(3), b, b + 1, 2 * b + 2}) {
        sheet[i + 1][name] = "新名稱" + std::to_string(i);
        expected[key(i)].push_back("商品名稱:商品" + std::to_string(i) + ">新名稱" +
                                   std::to_string(i));
    }
    // Product 3 gets both a name and a price change. That makes six changed products in all: 3, b,
    // b+1 and 2b+2 by name, plus 7 and 2b by price.
    for (std::size_t i : {std::size_t(3), std::size_t(7), 2 * b}) {
        sheet[i + 1][price] = "99.25";
        // The old price appears as formatGeneral writes it. For example, product 7 gives
        // "市價:7.5>99.25".
        expected[key(i)].push_back("市價:" + text::formatGeneral(double(i) + 0.5) + ">99.25");
    }
    // Sheet row 9 holds product 8. Blanking its scale must produce no change, because emptyClears
    // is false here.
    sheet[9][scale] = ""; // empty: no change unless empty clears
    Grid g = Grid::fromRows(sheet);

    exchange::UpdatePlan p = plan(g);
    EXPECT_TRUE(p.newProducts.empty());
    // The count is of products, not fields, so product 3 with two changes counts once.
    EXPECT_EQ(p.unchanged, products - expected.size());
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& c : p.changed)
        for (const auto& f : c.changes)
            listed[c.key].push_back(fields[f.field].label() + ":" + db::toText(f.before) + ">" +
                                    db::toText(f.after));
    // Sorting both sides makes the comparison independent of the order in which the plan lists a
    // product's changes.
    for (auto& [k, v] : listed)
        std::sort(v.begin(), v.end());
    for (auto& [k, v] : expected)
        std::sort(v.begin(), v.end());
    EXPECT_EQ(listed, expected);

    Rows before = productRows(), pricesBefore = priceRows();
    std::string undo = folder.path() + "undo.xlsx";
    exchange::writeUndo(p, fields, undo);
    exchange::writePreview(p, fields, folder.path() + "preview.xlsx");
    Grid preview = workbook::readSheet(folder.path() + "preview.xlsx", "Sheet1");
    // The preview has a header plus one row per field change, so product 3 contributes two rows.
    EXPECT_EQ(preview.rowCount(), 1 + p.fieldChanges());

    exchange::UpdateResult r;
    exchange::applyUpdate(p, fields, conn, "w", "owner", r);
    EXPECT_EQ(r.updated, expected.size());
    EXPECT_TRUE(r.conflicts.empty());
    Rows after = productRows(), pricesAfter = priceRows();
    ASSERT_EQ(after.size(), before.size());
    // Whole rows: only the listed fields and the change stamps differ.
    db::Query cols(&conn);
    cols.setSql("select * from PRODUCT");
    cols.open();
    std::vector<std::string> names;
    for (const auto& f : cols.fields())
        names.push_back(f.name);
    for (std::size_t r2 = 0; r2 < after.size(); ++r2) {
        const std::string& k = before[r2][0];
        std::vector<std::string> differ;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (before[r2][c] != after[r2][c])
                differ.push_back(names[c]);
        std::vector<std::string> want;
        if (expected.count(k)) {
            for (const auto& change : expected[k])
                want.push_back(change.rfind("商品名稱", 0) == 0 ? "PROD_NAME" : "SALE_PRICE");
            want.insert(want.end(), {"CHG_DATETIME", "CHG_USER", "CHG_HOST"});
        }
        std::sort(differ.begin(), differ.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(differ, want) << k;
    }
    // The level-0 price follows the market price where it changed, only there.
    std::size_t pricesChanged = 0;
    // Rows are ordered by product and price level, so only the rows of products 3, 7 and 2b may
    // differ. Each of those must be level 0 and hold the new price.
    for (std::size_t i = 0; i < pricesAfter.size(); ++i)
        if (pricesAfter[i] != pricesBefore[i]) {
            ++pricesChanged;
            EXPECT_EQ(pricesAfter[i][1], "0");
            EXPECT_EQ(pricesAfter[i][2], "99.25");
        }
    EXPECT_EQ(pricesChanged, 3u);

    // The undo workbook, imported with the update, puts every product back
    // (the change stamps say when).
    Grid back = workbook::readSheet(undo, "Sheet1");
    ASSERT_TRUE(exchange::isUndoSheet(back));
    // The undo sheet is planned with emptyClears true, so a field that was empty before the update
    // is emptied again.
    exchange::UpdatePlan undoPlan = plan(back, true);
    EXPECT_EQ(undoPlan.changed.size(), expected.size());
    exchange::applyUpdate(undoPlan, fields, conn, "w", "owner", r);
    Rows restored = productRows();
    for (std::size_t r2 = 0; r2 < restored.size(); ++r2)
        for (std::size_t c = 0; c < names.size(); ++c) {
            // Change stamps are left out because applying the undo writes new ones.
            if (names[c].rfind("CHG_", 0) != 0) {
                EXPECT_EQ(restored[r2][c], before[r2][c]) << before[r2][0] << " " << names[c];
            }
        }
    EXPECT_EQ(priceRows(), pricesBefore);
}

// A sheet of many products (read from the table in one pass): the plan
// finds the same changes as for a few.
TEST_P(Update, APlanOfManyProductsFindsTheirChanges) {
    dataset::RecordSet list;
    list.setFields(fields);
    list.createDataSet();
    // Keys continue from products, so the 2000 new ones collide with none saved by SetUp.
    for (std::size_t i = products; i < products + 2000; ++i) {
        list.append();
        list.setValue("PROD_ID", key(i));
        list.setValue("PROD_NAME", "商品" + std::to_string(i));
        list.setValue("WUID", std::string("w"));
        list.post();
    }
    exchange::SaveResult saved;
    exchange::saveNewProducts(list, conn, "w", "owner", saved);
    Rows sheet = exported();
    ASSERT_EQ(sheet.size(), products + 2001);
    std::size_t name = column("PROD_NAME");
    // Changes the first product, one in the middle and the last.
    for (std::size_t r : {std::size_t(1), std::size_t(1500), sheet.size() - 1})
        sheet[r][name] = "改";
    // Copies the last row as a new product NEW1 and gives column 33 the value "w". The fixture's
    // products carry "w" in their WUID field.
    sheet.push_back(sheet.back());
    sheet.back()[0] = "NEW1";
    sheet.back()[33] = "w";
    exchange::UpdatePlan p = plan(Grid::fromRows(sheet));
    EXPECT_EQ(p.changed.size(), 3u);
    // Everything except the three renamed products is unchanged, while NEW1 is listed separately
    // as new.
    EXPECT_EQ(p.unchanged, products + 2000 - 3);
    ASSERT_EQ(p.newProducts.size(), 1u);
    EXPECT_EQ(db::toText(p.newProducts[0].values[0]), "NEW1");
}

// Full mode: the plan lists what the upsert will change (old beside new),
// the upsert changes exactly that, and the undo workbook, upserted, puts the
// layout's values back.
TEST_P(Update, AFullModePlanListsWhatTheUpsertChangesAndItsUndoPutsItBack) {
    // Builds a full-mode row with a fixed category, prices A = 10 and C = 8, cost 5 and group G.
    // Only the key, the name and price B vary.
    auto fullRow = [](const std::string& key, const std::string& name, const std::string& b) {
        std::vector<std::string> row(exchange::kFullModeColumns);
        row[exchange::kCategoryIdColumn] = "01";
        row[exchange::kCategoryNameColumn] = "文具用品";
        row[exchange::kKeyColumn] = key;
        row[exchange::kNameColumn] = name;
        row[exchange::kPriceAColumn] = "10";
        row[exchange::kPriceBColumn] = b;
        row[exchange::kPriceCColumn] = "8";
        row[exchange::kCostColumn] = "5";
        row[exchange::kGroupNameColumn] = "G";
        return row;
    };
    std::vector<std::vector<std::string>> first;
    for (std::size_t i = 0; i < 4; ++i)
        first.push_back(fullRow(key(i), "品" + std::to_string(i), "9"));
    exchange::UpsertResult u;
    // key(0) to key(3) already exist from SetUp, so all four rows count as updates and rewrite
    // those products to the full-mode layout.
    exchange::upsertFullMode(Grid::fromRows(first), conn, "o", u);
    ASSERT_EQ(u.updated, 4u);
    Rows before = productRows(), pricesBefore = priceRows();

    std::vector<std::vector<std::string>> second = first;
    second[1][exchange::kNameColumn] = "新品名";
    second[2][exchange::kPriceBColumn] = "9.5";
    second.push_back(fullRow("NEW1", "新", "1"));
    Grid g = Grid::fromRows(second);
    exchange::FullModePlan plan = exchange::planFullMode(g, conn);
    // One name change shows as two field lines (商品名稱 and 商品簡稱). One price B change shows as three
    // price lines (價格 1, 4 and 5). NEW1 is listed as added, with no fields.
    EXPECT_EQ(exchange::fullModePreviewText(plan), "變更\t" + key(1) +
                                                       "\t商品名稱\t品1\t新品名\n"
                                                       "變更\t" +
                                                       key(1) +
                                                       "\t商品簡稱\t品1\t新品名\n"
                                                       "變更\t" +
                                                       key(2) +
                                                       "\t價格 1\t9\t9.5\n"
                                                       "變更\t" +
                                                       key(2) +
                                                       "\t價格 4\t9\t9.5\n"
                                                       "變更\t" +
                                                       key(2) +
                                                       "\t價格 5\t9\t9.5\n"
                                                       "新增\tNEW1\n");
    // Only key(0) and key(3) are left unchanged.
    EXPECT_EQ(plan.unchanged, 2u);
    std::string undo = folder.path() + "full-undo.xlsx";
    // The undo workbook is written from the plan before the upsert, so it holds the old values.
    exchange::writeFullModeUndo(plan, undo);
    exchange::upsertFullMode(g, conn, "o", u);
    // Replanning after the upsert finds nothing, so the plan and the upsert agree on what differs.
    EXPECT_EQ(exchange::planFullMode(g, conn).changed.size(), 0u); // nothing left to change

    exchange::upsertFullMode(workbook::readSheet(undo, "Sheet1"), conn, "o", u);
    EXPECT_TRUE(u.failed.empty());
    db::Query cols(&conn);
    cols.setSql("select * from PRODUCT");
    cols.open();
    Rows restored = productRows();
    auto isNew = [](const auto& row) { return row[0] == "NEW1"; };
    // NEW1 is removed from the product and price snapshots before comparing, since the undo
    // workbook does not list it.
    restored.erase(std::remove_if(restored.begin(), restored.end(), isNew), restored.end());
    ASSERT_EQ(restored.size(), before.size()); // NEW1 stays: it was new
    for (std::size_t r = 0; r < before.size(); ++r)
        for (std::size_t c = 0; c < cols.fields().size(); ++c) {
            if (cols.fields()[c].name.rfind("CHG_", 0) != 0) {
                EXPECT_EQ(restored[r][c], before[r][c])
                    << before[r][0] << " " << cols.fields()[c].name;
            }
        }
    Rows pricesNow = priceRows();
    pricesNow.erase(std::remove_if(pricesNow.begin(), pricesNow.end(), isNew), pricesNow.end());
    EXPECT_EQ(pricesNow, pricesBefore);
}

// A product another clerk changes between the preview and the save is not
// overwritten: it is listed as a conflict and stays as the other wrote it.
// A product whose update fails ends the update with its error; the ones
// before it are saved.
TEST_P(Update, AConflictIsListedAndAFailureStopsTheUpdate) {
    Rows sheet = exported();
    std::size_t name = column("PROD_NAME");
    // Every product is renamed, so the plan's changes reach into every block.
    for (std::size_t i = 0; i < products; ++i)
        sheet[i + 1][name] = "改" + std::to_string(i);
    exchange::UpdatePlan p = plan(Grid::fromRows(sheet));
    ASSERT_EQ(p.changed.size(), products);

    // A second connection with the same settings stands in for another clerk. Its change is made
    // and the connection closed before the update runs.
    db::Connection other;
    other.params() = conn.params();
    exec("update PRODUCT set PROD_NAME = '別人改的' where PROD_ID = '" + key(5) + "'", &other);
    other.close();
    // With b products per block, product b + 4 lies in the second block, after key(5) in the
    // first.
    std::size_t bad = exchange::productsPerStatement() + 4;
    exec("create exception E_REJECT 'rejected'");
    // The trigger rejects the update of that one product only, so the failure comes from the
    // database mid-run.
    exec("create trigger T_REJECT for PRODUCT before update as begin if (new.PROD_ID = '" +
         key(bad) + "') then exception E_REJECT; end");
    conn.close();

    exchange::UpdateResult r;
    try {
        // applyUpdate must throw. Reaching ADD_FAILURE means it returned normally.
        exchange::applyUpdate(p, fields, conn, "w", "owner", r);
        ADD_FAILURE() << "the failing product did not stop the update";
    } catch (const db::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("rejected"), std::string::npos) << e.what();
    }
    // failedKey names the product that stopped the update. The conflict on key(5), found earlier,
    // is still reported.
    ASSERT_TRUE(r.failedKey);
    EXPECT_EQ(*r.failedKey, key(bad));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].key, key(5));
    EXPECT_EQ(r.conflicts[0].reason, "預覽之後已被他人修改：商品名稱 由 '商品5' 改為 '別人改的'");
    auto nameOf = [&](std::size_t i) {
        return table("select PROD_NAME from PRODUCT where PROD_ID = '" + key(i) + "'")[0][0];
    };
    // key(5) keeps the other clerk's name and the rejected product keeps its old one. bad - 1 was
    // written before the stop, and bad + 1 was never reached.
    EXPECT_EQ(nameOf(5), "別人改的");
    EXPECT_EQ(nameOf(bad), "商品" + std::to_string(bad));
    EXPECT_EQ(nameOf(bad - 1), "改" + std::to_string(bad - 1));
    EXPECT_EQ(nameOf(bad + 1), "商品" + std::to_string(bad + 1));
}

} // namespace
