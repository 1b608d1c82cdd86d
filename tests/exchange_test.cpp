/*
 * Exercises the product exchange code against a real test database: export file naming, removal of
 * the leading marker, the tab-separated transfer text, workbook export read back by this program's
 * own reader and by outside tools where they are installed, and import of sheets in several
 * formats into the product list. It then covers checking a list against the database, saving new
 * products with their stock and price rows, and the full-mode upsert with its commit groups, stop
 * requests, per-row failures and closing refreshes. ExchangeTest gives each test a database
 * holding one category and one supplier, and an empty list on `conn`. productSheet and newRow
 * build sheets in the 34-column list layout; fullRow builds rows in the full-mode layout, which
 * starts at 24 cells.
 */
#include <gtest/gtest.h>

#include <map>

#include "exchange/FullModeSave.h"
#include "exchange/ImportCheck.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductWorkbook.h"
#include "exchange/SaveBatch.h"
#include "exchange/WorkbookImport.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetReader.h"
#include "platform/workbook/ZipArchive.h"
#include "support/ExportSample.h"
#include "support/StrictXml.h"
#include "support/TestDatabase.h"

using dataset::RecordSet;
using workbook::Grid;

namespace {

// A sheet in the product-workbook layout: header row, then rows given as
// (column, text) pairs.
Grid productSheet(const std::vector<std::vector<std::pair<int, std::string>>>& rows) {
    // The header row is each product-list field's label, in field order, so the captions match
    // what an export writes.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header;
    for (const auto& f : exchange::productListFields())
        header.push_back(f.label());
    cells.push_back(header);
    for (const auto& r : rows) {
        // Every data row has 34 cells, empty except the columns named in its pairs.
        std::vector<std::string> row(34);
        for (const auto& [c, v] : r)
            row[std::size_t(c)] = v;
        cells.push_back(row);
    }
    return Grid::fromRows(cells);
}

// A new product row: number, name, category, market price, owner.
std::vector<std::pair<int, std::string>>
newRow(const std::string& id, const std::string& item = "01", const std::string& price = "12.5") {
    // The default category "01" is the one the fixture stores in PROD_ITEM. Column 33 is always
    // filled, so a newRow row passes the owner check.
    return {{0, id}, {2, "商品" + id}, {7, item}, {23, price}, {33, "owner@example.com"}};
}

// Fixture: a test database holding category 01 and supplier S001 (台北文化), which later tests rely
// on, and an empty list with the product-list fields on `conn`.
class ExchangeTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    db::Connection conn;
    RecordSet list;

    void SetUp() override {
        conn.params() = database.params();
        list.setFields(exchange::productListFields());
        list.setConnection(&conn);
        database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
        database.exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S001', '台北文化')");
    }
    // Inserts products P0000, P0001, ... with names and category 01 in one transaction, committed
    // before it returns.
    void addProducts(int count) {
        db::Query q(&conn);
        q.setSql("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID, WUID) values (:ID, :NAME, "
                 "'01', 'w')");
        conn.startTransaction();
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "P%04d", i);
            q.setString("ID", id);
            q.setString("NAME", std::string("既有") + id);
            q.exec();
        }
        conn.commit();
    }
    std::string scalar(const std::string& sql) { return database.scalar(sql); }
    // Imports a sheet into `list` and returns only the number of rows appended; the other counts
    // are dropped.
    std::size_t appendFrom(const Grid& g) {
        exchange::ImportResult r;
        exchange::importIntoList(g, list, r);
        return r.appended;
    }
};

} // namespace

// exportFileName appends ".xls" unless ".xls" already occurs in the name, matched with case. So
// "old.xls.bak" and "b.xlsx" stay as they are, "REPORT.XLS" gains the suffix, and an empty name or
// ".xls" alone gives no name at all.
TEST(ExportFileName, AppendsXlsUnlessTheNameHoldsIt) {
    struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {{"report", "report.xls"},       {"a.doc", "a.doc.xls"},
                 {"old.xls.bak", "old.xls.bak"}, {"REPORT.XLS", "REPORT.XLS.xls"},
                 {"b.xlsx", "b.xlsx"},           {"", std::nullopt},
                 {".xls", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(exchange::exportFileName(c.in), c.out) << c.in;
}

// Exactly one apostrophe or one 0x7F byte is taken off, and only at the very start: "''A" keeps
// its second apostrophe, and " 'A" is left whole.
TEST(PrefixRule, RemovesOneLeadingMarkerOnly) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"'A001", "A001"},
                 {"\x7F"
                  "A001",
                  "A001"},
                 {"''A", "'A"},
                 {" 'A", " 'A"},
                 {"A'", "A'"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(exchange::stripPrefix(c.in), c.out) << c.in;
}

TEST_F(ExchangeTest, TransferTextHasAHeaderAndTabAfterEveryValue) {
    // An empty list gives the header line alone, with no line break after it; every caption, the
    // last one included, is followed by a tab.
    list.createDataSet();
    std::string header = exchange::transferText(list);
    EXPECT_EQ(header.rfind("商品編號\t商品條碼\t", 0), 0u);
    EXPECT_EQ(header.substr(header.size() - 5), "WUID\t");
    EXPECT_EQ(header.find("\r\n"), std::string::npos);

    appendFrom(productSheet({newRow("0012345678901")}));
    std::string t = exchange::transferText(list);
    // The text after the first CR LF is the single data row.
    std::string line = t.substr(t.find("\r\n") + 2);
    // The product number is written behind the marker byte, and the empty barcode is written as
    // the marker alone.
    EXPECT_EQ(line.rfind("\x7F"
                         "0012345678901\t\x7F\t商品0012345678901\t",
                         0),
              0u)
        << line;
    // 27 tabs: one after each value written for a row.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 27);
    EXPECT_NE(line.find("\t12.5\t"), std::string::npos);
}

TEST_F(ExchangeTest, ExportedWorkbookReadsBackWithTheSameCells) {
    database.exec(
        "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, SALE_PRICE, ORIGINAL_PRICE, WUID) "
        "values ('0012345678901', '4710000000001', '精選原子筆', 12.5, 120, 'w')");
    database.exec(
        "insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('A''001', '  空白  ', 'w')");
    exchange::loadAll(list);
    testdata::TempFolder tmp;
    std::string path = tmp.path() + "out.xls";
    // Writing the workbook walks the list to its end, which leaves it at eof.
    exchange::writeProductWorkbook(list, path);
    EXPECT_TRUE(list.eof());

    Grid g = workbook::readSheet(path, "Sheet1");
    // The header plus two products, in 34 columns.
    ASSERT_EQ(g.rowCount(), 3u);
    ASSERT_EQ(g.colCount(), 34u);
    EXPECT_EQ(g.cell(33, 0), "WUID");
    // Number and barcode cells start with the marker byte, while numeric cells such as prices stay
    // plain.
    EXPECT_EQ(g.cell(0, 1), "\x7F"
                            "0012345678901");
    EXPECT_EQ(g.cell(1, 1), "\x7F"
                            "4710000000001");
    EXPECT_EQ(g.cell(5, 1), "\x7F"); // a NULL second code: the marker alone
    EXPECT_EQ(g.cell(23, 1), "12.5");
    EXPECT_EQ(g.cell(26, 1), "120");
    EXPECT_EQ(g.cell(0, 2), "\x7F"
                            "A'001");
    EXPECT_EQ(g.cell(2, 2), "  空白  ");
    EXPECT_EQ(g.cell(23, 2), ""); // NULL price: empty cell
    // Columns 27 to 33, WUID among them, are left empty by the export.
    for (std::size_t c = 27; c < 34; ++c)
        EXPECT_EQ(g.cell(c, 1), "") << c;

    // Imported into a list that already holds them, nothing is appended; into
    // an empty list the missing WUID stops the import at its first row.
    EXPECT_EQ(appendFrom(g), 0u);
    list.emptyDataSet();
    // FAIL runs only if no exception is thrown. The message gives the sheet row, counting the
    // header as row 1, then the column letter with its caption and the product number.
    try {
        appendFrom(g);
        FAIL();
    } catch (const dataset::RecordSetError& e) {
        EXPECT_STREQ(e.what(),
                     "第 2 列 AH 欄（WUID），商品編號 0012345678901：欄位 'WUID' 必須有值");
    }
    // The failing row is not kept, so the list is empty again.
    EXPECT_EQ(list.rowCount(), 0u);
}

// The export keeps the header in view and sizes its columns for their
// captions and values; its sheet is well-formed to a strict parser, and a
// library other programs read workbooks with opens it without complaint.
TEST_F(ExchangeTest, TheExportedWorkbookOpensCleanlyWithItsHeaderFrozen) {
    // A name of 15 wide characters, long enough to make column C wider than the default.
    database.exec("insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, WUID) values "
                  "('0012345678901', '4710000000001', '一個名稱相當長的商品，寬度要夠', 'w')");
    exchange::loadAll(list);
    testdata::TempFolder tmp;
    std::string path = tmp.path() + "商品資料_20261213.xlsx";
    exchange::writeProductWorkbook(list, path);
    // Reads the sheet part straight out of the xlsx archive, with a limit of 1 << 24 bytes.
    std::string sheet =
        workbook::detail::ZipArchive(path).readAll("xl/worksheets/sheet1.xml", 1 << 24);
    // xmlFault gives empty text for a part that a strict parser accepts.
    EXPECT_EQ(testdata::xmlFault(sheet), "");
    // A frozen pane below row 1 keeps the header in view while scrolling.
    EXPECT_NE(sheet.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                         "state=\"frozen\"/>"),
              std::string::npos)
        << sheet.substr(0, 600);
    // Column C (the name: 15 wide characters) is wider than the default.
    std::size_t col = sheet.find("<col min=\"3\" max=\"3\" width=\"");
    ASSERT_NE(col, std::string::npos) << sheet.substr(0, 1200);
    // Skips the seven characters of width=" so that stod parses the number and stops at the
    // closing quote.
    std::size_t width = sheet.find("width=\"", col) + 7;
    EXPECT_GE(std::stod(sheet.substr(width)), 30.0) << sheet.substr(col, 80);

    // Read back by openpyxl (the library behind most scripts' workbooks) and
    // by LibreOffice, each where it is installed.
    auto output = [](const std::string& cmd) {
        std::string out;
        if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                out.append(buf, n);
            if (pclose(p) != 0)
                out += "[failed]";
        }
        return out;
    };
    bool any = false;
    // Each reader runs only where it is installed. `any` records whether one ran, and the test is
    // skipped if neither did.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        any = true;
        // The script prints the row count, the freeze cell and B2 without its first character (the
        // marker), which gives "2 A2 4710000000001".
        EXPECT_EQ(output("/usr/bin/python3 -c \"import sys, openpyxl; "
                         "ws = openpyxl.load_workbook(sys.argv[1]).active; "
                         "print(ws.max_row, ws.freeze_panes, ws['B2'].value[1:])\" '" +
                         path + "'"),
                  "2 A2 4710000000001\n");
    }
    if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
        any = true;
        // As UTF-8 comma-separated text; a profile of its own, so that no
        // other instance or earlier run interferes.
        std::string log = output(
            "cd '" + tmp.path() +
            "' && soffice --headless --norestore -env:UserInstallation=file://" + tmp.path() +
            "profile --convert-to 'csv:Text - txt - csv "
            "(StarCalc):44,34,76' --outdir '" +
            tmp.path() + "' '" + path + "'");
        // The converted file keeps the workbook's base name, with a .csv extension, in the output
        // folder.
        std::string csv = text::readFile(tmp.path() + "商品資料_20261213.csv");
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        auto lines = text::splitLines(csv);
        ASSERT_GE(lines.size(), 2u) << log << csv;
        // The header line starts with the first three captions. The data line must hold the
        // number, the barcode behind its marker, and the name, separated by commas.
        EXPECT_EQ(lines[0].rfind("商品編號,商品條碼,商品名稱", 0), 0u) << lines[0];
        EXPECT_NE(lines[1].find("0012345678901,\x7F"
                                "4710000000001,一個名稱相當長的商品，寬度要夠"),
                  std::string::npos)
            << lines[1];
    }
    // GTEST_SKIP reports the test as skipped, not passed, when neither reader is available.
    if (!any)
        GTEST_SKIP() << "neither python3-openpyxl nor LibreOffice is installed";
}

TEST_F(ExchangeTest, ExportThenImportGivesTheSameRows) {
    database.exec(
        "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, PROD_SCALE, PD_ITEMID, SALE_PRICE, "
        "ORIGINAL_PRICE, TAX_KIND, WUID) values ('0012345678901', '4710000000001', '精選原子筆', "
        "'  兩端留白  ', '01', 12.5, 120, '1', 'w')");
    database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('A''001', '鍵盤', 'w')");
    exchange::loadAll(list);
    testdata::TempFolder tmp;
    exchange::writeProductWorkbook(list, tmp.path() + "round.xls");
    Grid read = workbook::readSheet(tmp.path() + "round.xls", "Sheet1");

    // The export leaves WUID out; fill it in as a user would, then import
    // into a list that does not hold these products yet.
    std::vector<std::vector<std::string>> cells;
    // Copies all 34 cells of each row and fills WUID on data rows only: the export leaves it
    // empty, and the import requires it.
    for (std::size_t r = 0; r < read.rowCount(); ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < 34; ++c)
            row.emplace_back(read.cell(c, r));
        if (r > 0)
            row[33] = "w";
        cells.push_back(row);
    }
    RecordSet back;
    back.setFields(exchange::productListFields());
    back.createDataSet();
    exchange::ImportResult ir;
    exchange::importIntoList(Grid::fromRows(cells), back, ir);
    ASSERT_EQ(back.rowCount(), 2u);
    // Only the first 27 fields are compared, because those are the ones the export writes.
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t f = 0; f < 27; ++f)
            EXPECT_EQ(back.row(r)[f], list.row(r)[f])
                << "row " << r << " " << list.fields()[f].name;
}

TEST_F(ExchangeTest, WorkbooksOfEveryFormatImportTheSameRows) {
    // TAVOLA_FIXTURES names the fixture folder the build provides.
    const std::string dir = std::string(TAVOLA_FIXTURES) + "/workbooks/";
    RecordSet reference;
    for (const char* f :
         {"products.xlsx", "products.xls", "products.ods", "products.csv", "products-2003.xml"}) {
        RecordSet rs;
        rs.setFields(exchange::productListFields());
        rs.createDataSet();
        exchange::ImportResult ir;
        exchange::importIntoList(workbook::readSheet(dir + f, "Sheet1"), rs, ir);
        ASSERT_EQ(ir.appended, 3u) << f;
        rs.first();
        EXPECT_EQ(rs.asString("PROD_ID"), "0012345678901") << f;
        EXPECT_EQ(std::get<double>(rs.value("SALE_PRICE")), 12.5) << f;
        // The first workbook read becomes the reference. Each later one must give the same 34
        // cells in all three rows.
        if (!reference.active()) {
            reference.copyFrom(rs);
            continue;
        }
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 34; ++c) {
                if (r == 2 && c == 2 && std::string(f) == "products-2003.xml")
                    continue; // LibreOffice writes a third leading blank there
                EXPECT_EQ(rs.row(r)[c], reference.row(r)[c]) << f << " row " << r << " col " << c;
            }
    }
}

// Our export, re-saved by the programs users edit it with, reads back with the
// same text in every exported field.
TEST(ExportRoundTrip, EveryWriterGivesBackTheExportedText) {
    const std::string dir = std::string(TAVOLA_FIXTURES) + "/workbooks/";
    RecordSet sample = testdata::exportSample();
    testdata::TempFolder tmp;
    exchange::writeProductWorkbook(sample, tmp.path() + "ours.xlsx");
    // The text a cell must give back: doubles formatted as general numbers, and any other value as
    // its text.
    auto expected = [&](std::size_t r, std::size_t f) {
        const db::Value& v = sample.row(r)[f];
        if (auto* d = std::get_if<double>(&v))
            return text::formatGeneral(*d);
        return db::toText(v);
    };
    struct Case {
        std::string path;
        // What the program changed, by (row, field): the text it gives back.
        std::map<std::pair<std::size_t, std::size_t>, std::string> changed;
    } cases[] = {
        {tmp.path() + "ours.xlsx", {}},
        // LibreOffice keeps line breaks as LF alone.
        {dir + "export-libreoffice.xlsx", {{{0, 2}, "精選原子筆\n第二行"}}},
        {dir + "export-libreoffice.ods", {{{0, 2}, "精選原子筆\n第二行"}}},
        {dir + "export-libreoffice.xls", {{{0, 2}, "精選原子筆\n第二行"}}},
        // openpyxl writes "_x000D_" without escaping it, so it reads as a CR.
        {dir + "export-openpyxl.xlsx", {{{0, 5}, "\r"}}},
    };
    for (const auto& c : cases) {
        Grid g = workbook::readSheet(c.path, "Sheet1");
        // Each file holds the header plus one row per sample row.
        ASSERT_EQ(g.rowCount(), sample.rowCount() + 1) << c.path;
        for (std::size_t r = 0; r < sample.rowCount(); ++r)
            for (std::size_t f = 0; f < 27; ++f) {
                auto it = c.changed.find({r, f});
                std::string want = it != c.changed.end() ? it->second : expected(r, f);
                // The marker is stripped before comparing, so a file that dropped it and one that
                // kept it read the same.
                EXPECT_EQ(exchange::stripPrefix(g.cell(f, r + 1)), want)
                    << c.path << " row " << r << " " << sample.fields()[f].name;
            }
    }
}

TEST_F(ExchangeTest, HeaderOnlyExportOfAnEmptyList) {
    // loadAll on an empty PRODUCT table gives no rows, yet the workbook still carries all 34
    // captions.
    exchange::loadAll(list);
    testdata::TempFolder tmp;
    exchange::writeProductWorkbook(list, tmp.path() + "empty.xlsx");
    Grid g = workbook::readSheet(tmp.path() + "empty.xlsx", "Sheet1");
    EXPECT_EQ(g.rowCount(), 1u);
    EXPECT_EQ(g.colCount(), 34u);
    EXPECT_EQ(g.cell(1, 0), "商品條碼");
}

TEST_F(ExchangeTest, ImportAppendsNewRowsOnceAndConvertsCells) {
    addProducts(2);
    exchange::loadAll(list);
    // Five data rows: two naming products already on the list once the marker and the surrounding
    // blanks are removed, one new product, a repeat of its number, and a second new product whose
    // owner sits in column 40 - 7, that is 33.
    Grid g = productSheet({
        {{0, "'P0000"}, {33, "x"}}, // on the list, by the prefix rule
        {{0, " \x7F"
             "P0001 "},
         {33, "x"}}, // on the list, blanks around
        {{0, "N1"}, {2, "''name"}, {4, " 規格 "}, {23, " 12.5"}, {26, ""}, {33, "x"}},
        {{0, "N1"}, {2, "again"}, {33, "x"}}, // same new number: skipped
        {{0, "N2"}, {40 - 7, "x"}},
    });
    exchange::ImportResult r;
    exchange::importIntoList(g, list, r);
    // 5 rows read and 2 appended (N1 and N2). The 3 skipped are P0000, P0001 and the second N1.
    EXPECT_EQ(r.rowsRead, 5u);
    EXPECT_EQ(r.appended, 2u);
    EXPECT_EQ(r.skipped, 3u);
    ASSERT_EQ(list.rowCount(), 4u);
    // Rows 0 and 1 are the loaded P0000 and P0001, so row 2 is the first appended row.
    list.moveTo(2);
    EXPECT_EQ(list.asString("PROD_ID"), "N1");
    // Only one leading apostrophe is taken off the name. The blanks around the scale are kept, "
    // 12.5" still parses as a price, and an empty price cell becomes NULL.
    EXPECT_EQ(list.asString("PROD_NAME"), "'name");
    EXPECT_EQ(list.asString("PROD_SCALE"), " 規格 ");
    EXPECT_EQ(std::get<double>(list.value("SALE_PRICE")), 12.5);
    EXPECT_TRUE(list.isNull("ORIGINAL_PRICE"));
    EXPECT_TRUE(list.isNull("PROD_BARCODE"));
}

TEST_F(ExchangeTest, ImportStopsAtARowThatCannotBeStoredAndDiscardsIt) {
    exchange::loadAll(list);
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> bad;
        std::string message;
    } cases[] = {
        {"no number", {{2, "x"}, {33, "x"}}, "第 3 列 A 欄（商品編號）：欄位 '商品編號' 必須有值"},
        {"no owner", {{0, "N9"}}, "第 3 列 AH 欄（WUID），商品編號 N9：欄位 'WUID' 必須有值"},
        {"price not a number",
         {{0, "N9"}, {23, "1,234"}, {33, "x"}},
         "第 3 列 X 欄（市價），商品編號 N9：'1,234' 不是有效的數值"},
    };
    // Each case sits between OK1 and OK2, so the bad row is sheet row 3. The import throws there:
    // OK1 stays appended, the bad row is discarded, the list is not left in edit mode, and OK2 is
    // never read.
    for (const auto& c : cases) {
        list.emptyDataSet();
        Grid g = productSheet({newRow("OK1"), c.bad, newRow("OK2")});
        exchange::ImportResult r;
        try {
            exchange::importIntoList(g, list, r);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(r.appended, 1u) << c.name;
        EXPECT_EQ(list.rowCount(), 1u) << c.name;
        EXPECT_FALSE(list.editing()) << c.name;
    }
    // A blank row inside the sheet is left out, counted, and stops nothing.
    list.emptyDataSet();
    exchange::ImportResult r;
    // An empty row between two good ones.
    exchange::importIntoList(productSheet({newRow("OK1"), {}, newRow("OK2")}), list, r);
    EXPECT_EQ(r.appended, 2u);
    EXPECT_EQ(r.blank, 1u);
}

TEST_F(ExchangeTest, CheckMarksUnknownCategoriesAndProductsOnFile) {
    addProducts(1); // P0000, category 01
    database.exec("insert into PRODUCT (PROD_ID, PD_ITEMID, WUID) values ('Q1', 'ZZ', 'w')");
    exchange::loadAll(list);
    // Appended after the loaded P0000 and Q1: N1 with the known category 01, N2 with the unknown
    // ZZ, N3 with no category, and A'1 with category 0'1.
    appendFrom(productSheet(
        {newRow("N1", "01"), newRow("N2", "ZZ"), newRow("N3", ""), newRow("A'1", "0'1")}));
    auto r = exchange::checkList(list, conn);
    std::vector<std::string> marks;
    for (std::size_t i = 0; i < list.rowCount(); ++i)
        marks.push_back(db::toText(list.row(i)[28]));
    // P0000 on file; Q1 on file with unknown category ("#" wins); N1 clean;
    // N2 and N3 unknown category; a quote in the keys is plain data.
    EXPECT_EQ(marks, (std::vector<std::string>{"#", "#", "", "*", "*", "*"}));
    EXPECT_EQ(r.onFile, 2u);
    // The 4 unknown categories are Q1, N2, N3 and A'1; Q1 is counted here even though its mark
    // shows "#".
    EXPECT_EQ(r.categoryUnknown, 4u);
    // The check leaves no transaction open on the connection.
    EXPECT_FALSE(conn.inTransaction());
    // A second run gives the same marks, so each run sets the marks afresh instead of adding to
    // them.
    exchange::checkList(list, conn); // again: the same marks
    for (std::size_t i = 0; i < list.rowCount(); ++i)
        EXPECT_EQ(db::toText(list.row(i)[28]), marks[i]);
}

// A product number longer than PRODUCT.PROD_ID, or a category code longer
// than PROD_ITEM.PD_ITEMID, cannot be on file: the row is checked like any
// other instead of stopping the check.
TEST_F(ExchangeTest, CheckTakesKeysLongerThanTheirColumnsAsNotOnFile) {
    list.createDataSet();
    // A 31-character product number and an 11-character category code.
    appendFrom(
        productSheet({newRow(std::string(31, 'L'), "01"), newRow("N1", std::string(11, '0'))}));
    auto r = exchange::checkList(list, conn);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.onFile, 0u);
    // Only the long category code counts as unknown. The long number is simply not on file, so its
    // row gets no mark.
    EXPECT_EQ(r.categoryUnknown, 1u);
    EXPECT_EQ(db::toText(list.row(0)[28]), "");
    EXPECT_EQ(db::toText(list.row(1)[28]), "*");
}

TEST_F(ExchangeTest, NormalSaveInsertsOnlyNewProductsWithTheirThreeRows) {
    addProducts(100);
    exchange::loadAll(list);
    appendFrom(productSheet({newRow("N1"), newRow("N2", "ZZ", ""), newRow("N3", "01", "7")}));
    // Every PD_ITEMNAME is made stale so that the refresh after the save can be seen.
    database.exec("update PRODUCT set PD_ITEMNAME = 'stale'");
    exchange::SaveResult r;
    // As the checks below read them back, the fourth argument is stored in PRODUCT.WUID and the
    // fifth in PRODUCT2.WUID.
    exchange::saveNewProducts(list, conn, "module@example.com", "shop01", r);
    // The three new products are saved, and the hundred already on file are skipped.
    EXPECT_EQ(r.saved, 3u);
    EXPECT_EQ(r.skipped, 100u);
    EXPECT_EQ(scalar("select count(*) from PRODUCT"), "103");
    EXPECT_EQ(scalar("select count(*) from PRODUCT2"), "3");
    EXPECT_EQ(scalar("select count(*) from PROD_PRICE"), "3");
    // Price level 0 holds the market price, shown here times ten: 12.5 gives 125, an empty price
    // gives 0, and 7 gives 70.
    EXPECT_EQ(scalar("select list(PROD_ID || '=' || cast(DEFINE_PRICE * 10 as integer), ',') from "
                     "(select * from PROD_PRICE where PRICE_NO = 0 order by PROD_ID)"),
              "N1=125,N2=0,N3=70");
    EXPECT_EQ(scalar("select SALE_PRICE from PRODUCT where PROD_ID='N1'"), "12.5");
    // N2's empty price stays NULL in PRODUCT, while its level-0 price is 0.
    EXPECT_EQ(scalar("select coalesce(SALE_PRICE, -1) from PRODUCT where PROD_ID='N2'"),
              "-1"); // NULL kept
    EXPECT_EQ(scalar("select ORIGINAL_PRICE from PRODUCT where PROD_ID='N1'"), "0");
    EXPECT_EQ(scalar("select WUID from PRODUCT where PROD_ID='N1'"), "module@example.com");
    EXPECT_EQ(scalar("select WUID || '|' || CHG_USER || '|' || CR_HOST || '|' || cast(P_LOWQTY as "
                     "integer) || '|' || P_CHANGE_YN "
                     "from PRODUCT2 where PROD_ID='N1'"),
              "shop01|qimport|127.0.0.1|1|Y");
    // The change time is stored as 19 characters of text.
    EXPECT_EQ(text::codePoints(scalar("select CHG_DATETIME from PRODUCT where PROD_ID='N1'")), 19u);
    // Refreshes cover the whole table.
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PD_ITEMNAME = '文具用品'"), "102");
    // N2's category ZZ is not in PROD_ITEM, so its name stays NULL. The 102 above are the hundred
    // products plus N1 and N3.
    EXPECT_EQ(scalar("select coalesce(PD_ITEMNAME, 'NULL') from PRODUCT where PROD_ID='N2'"),
              "NULL");

    database.exec("update PRODUCT set PD_ITEMNAME = 'stale'");
    // A second save of the same list saves nothing, yet the refresh still runs and clears every
    // stale name.
    exchange::saveNewProducts(list, conn, "module@example.com", "shop01", r);
    EXPECT_EQ(r.saved, 0u);
    EXPECT_EQ(scalar("select count(*) from PRODUCT2"), "3");
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PD_ITEMNAME = 'stale'"), "0");
}

TEST_F(ExchangeTest, HostileProductNumbersAreSavedAndFoundAsData) {
    addProducts(3);
    exchange::loadAll(list);
    // Text holding a quote, a statement separator and a comment marker, used as a product number.
    const std::string hostile = "x'; DELETE FROM PRODUCT; --";
    // The number is cut to its first 20 characters and the category to 10.
    appendFrom(productSheet({newRow("A'001", "0'1"),
                             {{0, hostile.substr(0, 20)}, {7, hostile.substr(0, 10)}, {33, "w"}}}));
    exchange::checkList(list, conn);
    exchange::SaveResult r;
    exchange::saveNewProducts(list, conn, "m", "o", r);
    EXPECT_EQ(r.saved, 2u);
    // Three existing products plus the two saved, so nothing was deleted.
    EXPECT_EQ(scalar("select count(*) from PRODUCT"), "5");
    EXPECT_EQ(scalar("select PD_ITEMID from PRODUCT where PROD_ID = 'A''001'"), "0'1");
    // The doubled quote matches the 20-character number "x'; DELETE FROM PROD" in PRODUCT2.
    EXPECT_EQ(scalar("select count(*) from PRODUCT2 where PROD_ID = '" +
                     std::string("x''; DELETE FROM PROD") + "'"),
              "1");
}

TEST_F(ExchangeTest, AProductWhoseCostRowFailsLeavesNothingAndEndsTheSave) {
    // The exception is raised for N2's PRODUCT2 insert only.
    conn.executeDirect("CREATE EXCEPTION E_REJECT 'rejected by test'");
    conn.executeDirect("CREATE TRIGGER T_REJECT FOR PRODUCT2 BEFORE INSERT AS BEGIN "
                       "IF (NEW.PROD_ID = 'N2') THEN EXCEPTION E_REJECT; END");
    list.createDataSet();
    appendFrom(productSheet({newRow("N1"), newRow("N2"), newRow("N3")}));
    exchange::SaveResult r;
    try {
        exchange::saveNewProducts(list, conn, "m", "o", r);
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("rejected by test"), std::string::npos) << e.what();
    }
    // N1 was saved. N2's failure took its PRODUCT row with it and ended the save before N3.
    EXPECT_EQ(r.saved, 1u);
    // No transaction is left open after the error.
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(scalar("select list(PROD_ID) from PRODUCT"), "N1");
    EXPECT_EQ(scalar("select list(PROD_ID) from PROD_PRICE"), "N1");
}

TEST(OwnerStamp, FirstLineOfTheMarkerFileOrTheBuiltIn) {
    testdata::TempFolder app;
    EXPECT_EQ(exchange::ownerStamp(app.path()), exchange::kBuiltInOwnerStamp);
    app.write("lumara.txt", "");
    // An empty marker file gives the built-in stamp, and so does a file whose first line is empty;
    // a later line is not read.
    EXPECT_EQ(exchange::ownerStamp(app.path()), exchange::kBuiltInOwnerStamp);
    app.write("lumara.txt", "\r\nshop02\r\n");
    EXPECT_EQ(exchange::ownerStamp(app.path()), exchange::kBuiltInOwnerStamp);
    // A UTF-8 byte order mark is dropped, while the trailing blank of the first line is kept.
    app.write("lumara.txt", "\xEF\xBB\xBF"
                            "shop01 \r\nother\r\n");
    EXPECT_EQ(exchange::ownerStamp(app.path()), "shop01 ");
}

namespace {

// A full-mode sheet row from (column, text) pairs.
std::vector<std::string> fullRow(std::vector<std::pair<int, std::string>> cells) {
    // Rows start at 24 cells and grow when a column beyond them is named, so a test can put text
    // in column 25.
    std::vector<std::string> r(24);
    for (auto& [c, v] : cells) {
        if (std::size_t(c) >= r.size())
            r.resize(std::size_t(c) + 1);
        r[std::size_t(c)] = v;
    }
    return r;
}

} // namespace

TEST(FullModeRow, DerivedValues) {
    std::string sixty;
    // 25 characters of one kind followed by 35 of another. Each takes three bytes in UTF-8, which
    // the byte offsets below rely on.
    for (int i = 0; i < 60; ++i)
        sixty += (i < 25 ? "商" : "品");
    Grid g = Grid::fromRows({
        fullRow({{0, " 123456 "},
                 {1, " 文具 "},
                 {2, " K1 "},
                 {3, sixty},
                 {6, "a very long scale description"},
                 {7, "100"},
                 {8, "90"},
                 {9, "80"},
                 {10, "1,234"},
                 {15, "abc"},
                 {19, " 第一行\n第二行 "}}),
        fullRow({{0, "12345"}, {2, "K2"}, {4, "471"}, {5, "箱"}}),
        fullRow({{0, "1234567"}}),
    });
    // Row 0: the category code " 123456 " is trimmed and given a leading zero to reach seven
    // digits, and the key and category name are trimmed. The key also stands in for the empty
    // barcode.
    auto r = exchange::deriveFullModeRow(g, 0);
    EXPECT_EQ(r.categoryId, "0123456");
    EXPECT_EQ(r.categoryName, "文具");
    EXPECT_EQ(r.key, "K1");
    // The name is cut to 50 code points, the short name to 20, and the scale to 20 characters.
    EXPECT_EQ(text::codePoints(r.name), 50u);
    EXPECT_EQ(r.name, sixty.substr(0, 25 * 3) + std::string(sixty.substr(25 * 3, 25 * 3)));
    EXPECT_EQ(r.shortName, sixty.substr(0, 20 * 3));
    EXPECT_EQ(r.barcode, "K1");
    // An empty unit becomes PC, and an empty original price gives 0.
    EXPECT_EQ(r.unit, "PC");
    EXPECT_EQ(r.scale, "a very long scale de");
    EXPECT_EQ(r.priceA, 100);
    EXPECT_EQ(r.priceB, 90);
    EXPECT_EQ(r.priceC, 80);
    EXPECT_EQ(r.cost, 0); // thousands separator: not a number
    EXPECT_EQ(r.originalPrice, 0);
    // The description is trimmed, its LF becomes CR LF, a CR LF ends it and a byte order mark
    // leads it.
    EXPECT_EQ(exchange::descriptionBytes(r.description), "\xEF\xBB\xBF"
                                                         "第一行\r\n第二行\r\n");
    // Row 1: a five-digit category code is kept as it is, and barcode and unit are taken from
    // columns 4 and 5.
    auto r2 = exchange::deriveFullModeRow(g, 1);
    EXPECT_EQ(r2.categoryId, "12345");
    EXPECT_EQ(r2.barcode, "471");
    EXPECT_EQ(r2.unit, "箱");
    // A seven-digit code is kept unchanged as well.
    EXPECT_EQ(exchange::deriveFullModeRow(g, 2).categoryId, "1234567");
}

// Asked to stop (the progress answers false), a save ends at a whole product,
// commits what it holds and counts only what was committed; the closing
// refreshes are left for a save that runs to its end.
TEST_F(ExchangeTest, AStopRequestEndsASaveAtAWholeProductWithTheCommittedCount) {
    list.createDataSet();
    appendFrom(productSheet({newRow("N1"), newRow("N2"), newRow("N3"), newRow("N4")}));
    // stopAt(n) gives a progress function that answers true while the position is below n, so the
    // save is asked to stop once the position reaches n.
    auto stopAt = [](std::size_t at) {
        return [at](std::size_t pos, std::size_t) { return pos < at; };
    };
    exchange::SaveResult r;
    exchange::saveNewProducts(list, conn, "m", "o", r, stopAt(3));
    EXPECT_TRUE(r.cancelled);
    // Two products were committed: N1 and N2.
    EXPECT_EQ(r.saved, 2u);
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(scalar("select list(PROD_ID) from (select PROD_ID from PRODUCT order by 1)"),
              "N1,N2");
    EXPECT_EQ(scalar("select count(*) from PRODUCT2"), "2");
    // The closing refresh did not run, so no product has a category name.
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PD_ITEMNAME = '文具用品'"), "0");

    Grid g = Grid::fromRows({fullRow({{2, "F1"}}), fullRow({{2, "F2"}}), fullRow({{2, "F3"}})});
    exchange::UpsertResult u;
    // The full-mode upsert stops the same way: one of the three products is inserted.
    exchange::upsertFullMode(g, conn, "o", u, stopAt(2));
    EXPECT_TRUE(u.cancelled);
    EXPECT_EQ(u.inserted, 1u);
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PROD_ID starting with 'F'"), "1");
}

// Entirely blank rows are skipped; a row with content but no product number
// is not saved as a product with an empty number: it is listed as failed.
TEST_F(ExchangeTest, FullModeSkipsBlankRowsAndListsRowsWithoutANumber) {
    // The rows are: K1; a blank row; a note in column 25 with no number; a blank row; a number
    // made of blanks, with a name; K2.
    Grid g =
        Grid::fromRows({fullRow({{2, "K1"}}), fullRow({}), fullRow({{25, "a note"}}), fullRow({}),
                        fullRow({{2, "   "}, {3, "blank number"}}), fullRow({{2, "K2"}})});
    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "o", r);
    EXPECT_EQ(r.blank, 2u);
    // The row count leaves out the two blank rows: four rows, of which two are inserted and two
    // failed.
    EXPECT_EQ(r.rows, 4u);
    EXPECT_EQ(r.inserted, 2u);
    ASSERT_EQ(r.failed.size(), 2u);
    // Sheet rows are counted from 1 with no header, so the note row is row 3 and the row whose
    // number is blanks is row 5.
    EXPECT_EQ(exchange::failureText(r.failed[0]), "轉檔失敗..　第 3 列：C 欄（商品編號）是空的");
    EXPECT_EQ(r.failed[1].sheetRow, 5u);
    EXPECT_EQ(scalar("select list(PROD_ID) from (select PROD_ID from PRODUCT order by 1)"),
              "K1,K2");
}

// A product's description is committed with the rest of it, also when the
// group commit falls on that product: a stop between two commits never
// leaves a product without its description.
TEST_F(ExchangeTest, AProductAndItsDescriptionShareTheirCommit) {
    // Triggers on PRODUCT and PRODUCT_DESCRIPTION log each inserted product together with the
    // transaction it was inserted in.
    conn.executeDirect("create table TX_LOG (PROD_ID varchar(20), TX bigint)");
    for (const char* table : {"PRODUCT", "PRODUCT_DESCRIPTION"})
        conn.executeDirect(std::string("create trigger TX_") + table + " for " + table +
                           " after insert as begin insert into TX_LOG values (new.PROD_ID, "
                           "current_transaction); end");
    // More than a commit group and a block beyond it: two commits at least.
    const std::size_t n = exchange::kCommitGroup + exchange::rowsPerStatement() + 1;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(fullRow({{2, "D" + std::to_string(i)}, {19, "說明"}}));
    exchange::UpsertResult r;
    exchange::upsertFullMode(Grid::fromRows(rows), conn, "o", r);
    EXPECT_EQ(r.inserted, n);
    // Every product lands once in each table, giving 2n log rows.
    EXPECT_EQ(scalar("select count(*) from TX_LOG"), std::to_string(2 * n));
    // No product has its two rows in different transactions.
    EXPECT_EQ(scalar("select count(*) from (select PROD_ID from TX_LOG group by PROD_ID "
                     "having count(distinct TX) > 1)"),
              "0");
    // Exactly two transactions were used.
    EXPECT_EQ(scalar("select count(distinct TX) from TX_LOG"), "2");
}

TEST_F(ExchangeTest, FullModeInsertsAndUpdatesWholeProducts) {
    // OLD has creation stamps, a second name, a brand and flag N, stock 42 with average cost 7,
    // and a price row at level 9. NOSUPP has a supplier name but no supplier code.
    database.exec("insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_ENAME, BRAND_NAME, "
                  "CR_DATETIME, CR_USER, WUID, "
                  "SEC_DIS) values ('OLD', 'b', 'second', 'brand', '2020/01/01 00:00:00', "
                  "'creator', 'w0', 'N')");
    database.exec("insert into PRODUCT2 (PROD_ID, NOW_QTY, AVG_COST) values ('OLD', 42, 7)");
    database.exec("insert into PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) values ('OLD', 9, 1)");
    database.exec(
        "insert into PRODUCT (PROD_ID, SUPP_CORP_NAME, WUID) values ('NOSUPP', '台北文化', 'w')");
    // NEW1 is new and has full data, OLD gets a new name, price and cost, and A'1 is new with a
    // quote in its key.
    Grid g = Grid::fromRows({
        fullRow({{0, "123456"},
                 {2, "NEW1"},
                 {3, "新品"},
                 {7, "100"},
                 {8, "90"},
                 {9, "80"},
                 {10, "5"},
                 {12, "台北文化"},
                 {19, "a\nb"},
                 {20, "群組"},
                 {23, "關鍵字"}}),
        fullRow({{0, "01"}, {2, "OLD"}, {3, "改名"}, {7, "10"}, {10, "3"}}),
        fullRow({{2, "A'1"}, {3, "quote"}}),
    });
    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "shop01", r);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(r.inserted, 2u);
    EXPECT_EQ(r.updated, 1u);

    // A new product gets the category padded to seven digits, unit PC, the key as its barcode, and
    // the flags Y, N and Y. CR_USER is "001", while WUID is the stamp passed in.
    EXPECT_EQ(scalar("select PD_ITEMID || '|' || UNIT_ID || '|' || PROD_BARCODE || '|' || TAX_KIND "
                     "|| '|' || "
                     "SELECT_YN || '|' || SEC_DIS || '|' || WUID || '|' || CR_USER from PRODUCT "
                     "where PROD_ID='NEW1'"),
              "0123456|PC|NEW1|Y|N|Y|shop01|001");
    // Seven price levels are filled from the three prices in columns 7 to 9.
    EXPECT_EQ(scalar("select list(cast(DEFINE_PRICE as integer), ',') from (select * from "
                     "PROD_PRICE where PROD_ID='NEW1' "
                     "order by PRICE_NO)"),
              "100,90,80,100,90,90,100");
    // Both costs come from column 10, and stock starts at 0.
    EXPECT_EQ(
        scalar(
            "select cast(FIRST_COST as integer) || '|' || cast(NETAVG_COST as integer) || '|' || "
            "cast(NOW_QTY as integer) from PRODUCT2 where PROD_ID='NEW1'"),
        "5|5|0");
    // Group and keyword, from columns 20 and 23, go to PRODUCT_FORBOOK with the stamp.
    EXPECT_EQ(scalar("select GROUP_NAME || '|' || KEY_WORD || '|' || WUID from PRODUCT_FORBOOK "
                     "where PROD_ID='NEW1'"),
              "群組|關鍵字|shop01");
    EXPECT_EQ(scalar("select PROD_DESCRIPTION from PRODUCT_DESCRIPTION where PROD_ID='NEW1'"),
              "\xEF\xBB\xBF"
              "a\r\nb\r\n");
    // The update keeps stock, creation stamps and flags, blanks brand and
    // second name, and replaces all price levels.
    EXPECT_EQ(
        scalar("select PROD_NAME || '|' || coalesce(PROD_ENAME, 'NULL') || '|' || BRAND_NAME || "
               "'|' || "
               "CR_DATETIME || '|' || CR_USER || '|' || WUID || '|' || SEC_DIS || '|' || CHG_USER "
               "from PRODUCT where PROD_ID='OLD'"),
        "改名|||2020/01/01 00:00:00|creator|w0|N|001");
    // OLD keeps its stock of 42 and average cost of 7; first and standard cost take the new 3.
    EXPECT_EQ(
        scalar("select cast(NOW_QTY as integer) || '|' || cast(FIRST_COST as integer) || '|' || "
               "cast(STD_COST as integer) || '|' || cast(AVG_COST as integer) from PRODUCT2 where "
               "PROD_ID='OLD'"),
        "42|3|3|7");
    // The level-9 row is gone: levels 0 to 6 replace all of OLD's prices.
    EXPECT_EQ(scalar("select list(PRICE_NO, ',') from (select * from PROD_PRICE where "
                     "PROD_ID='OLD' order by 1)"),
              "0,1,2,3,4,5,6");
    // A PRODUCT_FORBOOK row is made for the updated product too.
    EXPECT_EQ(scalar("select count(*) from PRODUCT_FORBOOK where PROD_ID='OLD'"), "1");
    EXPECT_EQ(scalar("select PROD_NAME from PRODUCT where PROD_ID='A''1'"), "quote");
    // Closing refreshes: supplier codes from names where missing.
    EXPECT_EQ(scalar("select SUPP_CORP_ID from PRODUCT where PROD_ID='NOSUPP'"), "S001");
    EXPECT_EQ(scalar("select SUPP_CORP_ID from PRODUCT where PROD_ID='NEW1'"), "S001");
}

// A full-mode sheet whose column A (the category code) is empty in every row,
// as a library writes it: each value is still read under its own letter.
TEST_F(ExchangeTest, FullModeSheetWithoutColumnASavesEachValueUnderItsLetter) {
    Grid g = workbook::readSheet(
        std::string(TAVOLA_FIXTURES) + "/workbooks/fullmode-no-column-a.xlsx", "Sheet1");
    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "shop01", r);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(r.inserted, 2u);
    // The category shows as empty rather than 'NULL'. coalesce only replaces NULL, so it is stored
    // as empty text.
    EXPECT_EQ(scalar("select list(PROD_ID || '|' || PROD_NAME || '|' || PROD_BARCODE || '|' || "
                     "coalesce(PD_ITEMID, 'NULL') || '|' || cast(SALE_PRICE as integer), ',') from "
                     "(select * from PRODUCT order by PROD_ID)"),
              "F001|商品F001|F001||101,F002|商品F002|F002||102");
}

TEST_F(ExchangeTest, FullModeRowThatFailsLeavesNothingAndTheRunGoesOn) {
    conn.executeDirect("CREATE EXCEPTION E_REJECT 'rejected by test'");
    // The trigger rejects the PRODUCT_FORBOOK insert for BAD only.
    conn.executeDirect("CREATE TRIGGER T_REJECT FOR PRODUCT_FORBOOK BEFORE INSERT AS BEGIN "
                       "IF (NEW.PROD_ID = 'BAD') THEN EXCEPTION E_REJECT; END");
    Grid g = Grid::fromRows({fullRow({{2, "G1"}}), fullRow({{2, "BAD"}, {19, "still described"}}),
                             fullRow({{2, "G2"}})});
    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "o", r);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].key, "BAD");
    // Sheet row 2, counting the first data row as 1.
    EXPECT_EQ(r.failed[0].sheetRow, 2u);
    // failureLine puts the fixed failure text straight after the key.
    EXPECT_EQ(exchange::failureLine("BAD"), "BAD轉檔失敗..");
    // The reason is the database's own message, shown beside the line.
    EXPECT_EQ(exchange::failureText(r.failed[0]).rfind("BAD轉檔失敗..　第 2 列：", 0), 0u);
    EXPECT_NE(r.failed[0].reason.find("rejected by test"), std::string::npos) << r.failed[0].reason;
    EXPECT_EQ(scalar("select list(PROD_ID) from (select PROD_ID from PRODUCT order by 1)"),
              "G1,G2");
    // BAD leaves no PRODUCT or PRODUCT2 row, and PROD_PRICE holds seven levels each for G1 and G2,
    // which makes 14.
    EXPECT_EQ(scalar("select count(*) from PRODUCT2 where PROD_ID='BAD'"), "0");
    EXPECT_EQ(scalar("select count(*) from PROD_PRICE"), "14");
    // The description step is outside the product part, as before.
    EXPECT_EQ(scalar("select count(*) from PRODUCT_DESCRIPTION where PROD_ID='BAD'"), "1");
}

TEST_F(ExchangeTest, FullModeWithoutUpgradeColumnsFailsInsertsButUpdates) {
    database.exec("insert into PRODUCT (PROD_ID, WUID) values ('OLD', 'w')");
    // With the two columns dropped, inserting a new product fails with P_PU named in the reason,
    // while updating the existing OLD still works.
    conn.executeDirect("ALTER TABLE PRODUCT DROP P_PU, DROP SEC_DIS");
    Grid g = Grid::fromRows({fullRow({{2, "NEW"}}), fullRow({{2, "OLD"}, {3, "updated"}})});
    exchange::UpsertResult r;
    exchange::upsertFullMode(g, conn, "o", r);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].key, "NEW");
    EXPECT_NE(r.failed[0].reason.find("P_PU"), std::string::npos) << r.failed[0].reason;
    EXPECT_EQ(r.updated, 1u);
    EXPECT_EQ(scalar("select PROD_NAME from PRODUCT where PROD_ID='OLD'"), "updated");
}
