// The one-pass check of a product sheet: every problem with its row, column
// and reason, columns found by their captions, and the full-mode header row.

#include <gtest/gtest.h>

#include "exchange/FullModeSave.h"
#include "exchange/ProductList.h"
#include "exchange/SheetProblems.h"
#include "exchange/WorkbookImport.h"
#include "platform/db/Query.h"
#include "support/TestDatabase.h"

using workbook::Grid;

namespace {

// A sheet of the product layout: the header given (the list's captions by
// default), then rows as (column, text) pairs.
Grid sheet(const std::vector<std::vector<std::pair<int, std::string>>>& rows,
           std::vector<std::string> header = {}) {
    if (header.empty())
        for (const auto& f : exchange::productListFields())
            header.push_back(f.label());
    std::vector<std::vector<std::string>> cells{header};
    for (const auto& r : rows) {
        std::vector<std::string> row(34);
        for (const auto& [c, v] : r)
            row[std::size_t(c)] = v;
        cells.push_back(row);
    }
    return Grid::fromRows(cells);
}

std::vector<std::pair<int, std::string>> good(const std::string& id) {
    return {{0, id}, {2, "商品" + id}, {7, "01"}, {11, "S001"}, {23, "12.5"}, {33, "w"}};
}

std::vector<std::pair<int, std::string>> with(std::vector<std::pair<int, std::string>> row,
                                              int column, const std::string& text) {
    for (auto& [c, v] : row)
        if (c == column) {
            v = text;
            return row;
        }
    row.push_back({column, text});
    return row;
}

class SheetProblemsTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    db::Connection conn;
    std::vector<dataset::FieldDef> fields = exchange::productListFields();

    void SetUp() override {
        conn.params() = database.params();
        database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
        database.exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S001', '台北文化')");
    }

    // Each problem as "row column: reason", "!" ahead of the blocking ones.
    std::vector<std::string> problems(const Grid& g) {
        exchange::ColumnMap map = exchange::mapColumns(g, fields);
        auto found =
            exchange::validateListSheet(g, map, fields, exchange::normalSaveRules(conn), &conn);
        std::vector<std::string> out;
        for (const auto& p : found.list)
            out.push_back(std::string(p.blocking ? "!" : "") + std::to_string(p.sheetRow) + " " +
                          (p.column ? workbook::columnName(std::uint32_t(*p.column)) : "-") + ": " +
                          p.reason);
        return out;
    }
};

} // namespace

// A clerk's workbook with a dozen different mistakes: one pass lists them
// all, in sheet order, each with its row, column and reason.
TEST_F(SheetProblemsTest, EveryProblemOfAWorkbookIsListedAtOnce) {
    Grid g = sheet({
        good("N1"),                                      // row 2: fine
        with(good("N2"), 2, std::string(101, 'x')),      // name one too long
        with(good("N3"), 23, "abc"),                     // price not a number
        with(good("N4"), 33, ""),                        // no owner
        {},                                              // a blank row
        with(good("N1"), 2, "again"),                    // number twice
        with(good("N7"), 7, "99"),                       // category not on file
        with(good("N8"), 11, "S999"),                    // supplier not on file
        with(good("N9"), 3, std::string(21, 's')),       // short name too long
        with(with(good(""), 0, ""), 26, "1.2.3"),        // no number, bad amount
        with(good("N11"), 1, std::string(21, '4')),      // barcode too long
        with(good("N12"), 13, "公斤公斤公斤公斤公斤公"), // unit too long (11 of 10)
    });
    std::vector<std::string> expected = {
        "!3 C: 長度 101 字，超過欄位上限 100 字",
        "!4 X: 不是有效的數值",
        "!5 AH: 欄位 'WUID' 必須有值",
        "6 -: 空白列，略過",
        "!7 A: 商品編號與第 2 列相同，這一列不會匯入",
        "8 H: 分類代號不在資料庫（檢測時標記 *）",
        "9 L: 廠商代號不在資料庫",
        "!10 D: 長度 21 字，超過欄位上限 20 字",
        "!11 A: 欄位 '商品編號' 必須有值",
        "!11 AA: 不是有效的數值",
        "!12 B: 長度 21 字，超過欄位上限 20 字",
        "!13 N: 長度 11 字，超過欄位上限 10 字",
    };
    EXPECT_EQ(problems(g), expected);
}

// The import leaves out a row whose product is on file: its missing owner is
// no problem there, a repeated number still is.
TEST_F(SheetProblemsTest, RowsOfProductsOnFileKeepOnlyTheSheetsOwnProblems) {
    database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID, WUID) values ('A1', "
                  "'甲', '01', 'w')");
    Grid g = sheet({with(good("A1"), 33, ""), with(good("A1"), 7, "ZZ")});
    exchange::ColumnMap map = exchange::mapColumns(g, fields);
    auto found = exchange::validateListSheet(g, map, fields, exchange::normalSaveRules(conn), &conn,
                                             {}, true);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.list[0].sheetRow, 3u);
    EXPECT_EQ(found.list[0].reason, "商品編號與第 2 列相同，這一列不會匯入");
    EXPECT_EQ(problems(g).size(), 3u); // checked as rows to save: owner, twice, category
}

// Widths come from the database's catalogue, in characters: 100 Chinese
// characters fit the name, 101 do not, and a column widened in the database
// is checked as it now is.
TEST_F(SheetProblemsTest, WidthsAreTheDatabasesOwnInCharacters) {
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "名";
    EXPECT_TRUE(problems(sheet({with(good("N1"), 2, hundred)})).empty());
    EXPECT_EQ(problems(sheet({with(good("N1"), 2, hundred + "名")})),
              std::vector<std::string>{"!2 C: 長度 101 字，超過欄位上限 100 字"});
    database.exec("alter table PRODUCT alter column PROD_NAME type varchar(120)");
    conn.close();
    EXPECT_TRUE(problems(sheet({with(good("N1"), 2, hundred + "名")})).empty());
}

TEST_F(SheetProblemsTest, ColumnsAreFoundByTheirCaptions) {
    std::vector<std::string> header;
    for (const auto& f : fields)
        header.push_back(f.label());
    std::swap(header[2], header[3]); // 商品名稱 and 商品簡稱 swapped
    Grid g = sheet({{{0, "N1"}, {2, "短"}, {3, "長的商品名稱"}, {33, "w"}}}, header);
    exchange::ColumnMap map = exchange::mapColumns(g, fields);
    EXPECT_EQ(map.notice, "欄位依標題對應：商品名稱在 D 欄、商品簡稱在 C 欄");
    dataset::RecordSet list;
    list.setFields(fields);
    list.createDataSet();
    exchange::ImportResult r;
    exchange::importIntoList(g, list, r, {}, nullptr, &map);
    ASSERT_EQ(r.appended, 1u);
    EXPECT_EQ(list.asString("PROD_NAME"), "長的商品名稱");
    EXPECT_EQ(list.asString("PROD_SNAME"), "短");

    struct Case {
        std::vector<std::string> header;
        std::string noticeOrError;
    } cases[] = {
        // Only some captions, in place: by position, as it always was.
        {{"商品編號", "商品條碼", "商品名稱"}, ""},
        // No caption at all: by position, with a warning.
        {{"a", "b"}, "第 1 列沒有可辨識的欄位標題，依欄位位置讀取"},
        {{"商品編號", "商品名稱", "商品編號"}, "欄位標題重複：商品編號（A 欄、C 欄）"},
        {{"商品名稱", "商品編號"}, "缺少必要的欄位標題：WUID"},
        {{"WUID", "商品編號", "備註"},
         "欄位依標題對應：商品編號在 B 欄、WUID在 A 欄；沒有的欄位（留空）："},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = exchange::mapColumns(Grid::fromRows({c.header}), fields).notice;
        } catch (const exchange::ColumnMapError& e) {
            got = e.what();
        }
        EXPECT_EQ(got.substr(0, c.noticeOrError.size()), c.noticeOrError);
        EXPECT_EQ(c.noticeOrError.empty(), got.empty()) << got;
    }
}

// A full-mode sheet whose first row is the layout's captions: a header, not a
// product named "商品編號".
TEST_F(SheetProblemsTest, AFullModeHeaderRowIsSkipped) {
    std::vector<std::string> header(std::begin(exchange::kFullModeCaptions),
                                    std::end(exchange::kFullModeCaptions));
    std::vector<std::string> row(exchange::kFullModeColumns);
    row[exchange::kCategoryIdColumn] = "01";
    row[exchange::kKeyColumn] = "F1";
    row[exchange::kNameColumn] = "商品";
    row[exchange::kPriceAColumn] = "abc";
    std::vector<std::string> second = row;
    second[exchange::kScaleColumn] = std::string(21, 's');
    Grid g = Grid::fromRows({header, row, second});
    EXPECT_TRUE(exchange::fullModeHeaderRow(g));
    auto found = exchange::validateFullModeSheet(g, exchange::fullModeSaveRules(conn));
    std::vector<std::string> reasons;
    for (const auto& p : found.list)
        reasons.push_back(std::to_string(p.sheetRow) + " " +
                          workbook::columnName(std::uint32_t(*p.column)) + ": " + p.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "2 H: 不是有效的數值，以 0 寫入", "3 H: 不是有效的數值，以 0 寫入",
                           "3 G: 超過 20 字，存入時截斷",
                           "3 C: 商品編號與第 2 列相同，後面的列覆蓋前面的"}));
    EXPECT_EQ(found.blocking(), 0u);

    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "o", r);
    EXPECT_TRUE(r.headerRow);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID = '商品編號'"), "0");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID = 'F1'"), "1");
    // A first row that is a product stays one.
    EXPECT_FALSE(exchange::fullModeHeaderRow(Grid::fromRows({row})));
}
