/*
 * Builds the benchmarks' inputs from each product's index alone, so every run yields the same
 * data. It covers connection parameters, seeded PRODUCT rows, the same new products as a workbook,
 * an ODS package, CSV and TSV, and a grid for the full mode. productId, productName,
 * categoryOnFile and price derive a product's values from its index i. The workbook, ODS and CSV
 * writers place them in the same columns of the product list's field order (0–2, 7, 8, 13, 23,
 * 33), while the TSV holds only those eight values, with no header.
 */
#include "Inputs.h"

#include <cstdio>

#include "exchange/ProductList.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "support/ZipWriter.h"

namespace bench {

// Pads the index to seven digits after the prefix: i = 42 with N gives N0000042; eight or more
// digits are not cut, so 12345678 gives N12345678.
std::string productId(std::size_t i, const char* prefix) {
    std::string digits = std::to_string(i);
    return prefix + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
}

std::string productName(std::size_t i) {
    static const char* words[] = {"精選", "原子筆", "筆記本", "滑鼠", "鍵盤",
                                  "茶葉", "咖啡",   "書籍",   "背包", "水壺"};
    // Picks two words by the last and the tens digit, then appends i % 997: i = 123 gives words[3]
    // + words[2] + 123.
    return std::string(words[i % 10]) + words[(i / 10) % 10] + std::to_string(i % 997);
}

namespace {

bool categoryOnFile(std::size_t i) {
    // Every tenth product (i = 0, 10, 20, ...) gets category 99 with no category name; the rest
    // get 01 with a name.
    return i % 10 != 0;
}
double price(std::size_t i) {
    // Prices are halves from 0 to 2499.5, repeating every 5,000 products: i = 7 gives 3.5.
    return double(i % 5000) / 2;
}
constexpr const char* kOwner = "bench@example.com";

} // namespace

db::ConnectionParams paramsFor(const std::string& database, const std::string& password) {
    db::ConnectionParams p;
    p.setLines({"Database=" + database, "user_name=SYSDBA", "password=" + password,
                "servercharset=UTF8", "sqldialect=3", "isolationlevel=ReadCommitted",
                "waitonlocks=True"});
    return p;
}

void seedProducts(db::Connection& conn, std::size_t rows, const char* prefix) {
    db::Query q(&conn);
    // All seeded rows share category 01; the prefix goes into the ids only, while barcodes are 471
    // plus seven digits of the index.
    q.setSql("INSERT INTO PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, PD_ITEMID, SALE_PRICE, WUID) "
             "VALUES (:ID, :BC, :NAME, '01', :P, 'bench')");
    // All rows go in one transaction.
    conn.startTransaction();
    for (std::size_t i = 0; i < rows; ++i) {
        q.setString("ID", productId(i, prefix));
        q.setString("BC", "471" + productId(i, ""));
        q.setString("NAME", productName(i));
        q.setDouble("P", price(i));
        q.exec();
    }
    conn.commit();
}

void writeNewProductsWorkbook(const std::string& path, std::size_t rows,
                              workbook::SheetWriter::Strings strings) {
    workbook::SheetWriter w(path, "Sheet1", strings);
    auto fields = exchange::productListFields();
    // Row 0 holds the field labels, and product i goes in row i + 1.
    for (std::size_t c = 0; c < fields.size(); ++c)
        w.text(0, unsigned(c), fields[c].label());
    for (std::size_t i = 0; i < rows; ++i) {
        unsigned r = unsigned(i + 1);
        // As an export writes them: numbers with the text mark.
        w.text(r, 0, "\x7F" + productId(i, "N"));
        w.text(r, 1, "\x7F" + ("471" + productId(i, "")));
        w.text(r, 2, productName(i));
        // Column 8 stays empty for a category not on file.
        w.text(r, 7, categoryOnFile(i) ? "01" : "99");
        if (categoryOnFile(i))
            w.text(r, 8, "文具用品");
        w.text(r, 13, "個");
        w.number(r, 23, price(i));
        w.text(r, 33, kOwner);
    }
    w.close();
}

void writeNewProductsOds(const std::string& path, std::size_t rows) {
    // The opening of content.xml, up to the one sheet's table.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                    "<office:spreadsheet><table:table table:name=\"Sheet1\">";
    auto str = [&](const std::string& t) {
        x += "<table:table-cell office:value-type=\"string\"><text:p>" + t +
             "</text:p></table:table-cell>";
    };
    // One element stands for n empty cells and keeps columns aligned with the workbook: after the
    // three texts, empty(4) covers 3–6, then category 7, name 8, empty 9–12, unit 13, empty 14–22,
    // price 23, empty 24–32, owner 33.
    auto empty = [&](int n) {
        x += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(n) + "\"/>";
    };
    x += "<table:table-row>";
    for (const auto& f : exchange::productListFields())
        str(f.label());
    x += "</table:table-row>";
    for (std::size_t i = 0; i < rows; ++i) {
        x += "<table:table-row>";
        str(productId(i, "N"));
        str("471" + productId(i, ""));
        str(productName(i));
        empty(4);
        str(categoryOnFile(i) ? "01" : "99");
        // Without a category name, one empty cell keeps the column count.
        categoryOnFile(i) ? str("文具用品") : empty(1);
        empty(4);
        str("個");
        empty(9);
        // The number is carried in office:value; the paragraph text is not the number.
        x += "<table:table-cell office:value-type=\"float\" office:value=\"" +
             text::formatGeneral(price(i)) + "\"><text:p>x</text:p></table:table-cell>";
        empty(9);
        str(kOwner);
        x += "</table:table-row>";
    }
    x += "</table:table></office:spreadsheet></office:body></office:document-content>";
    // The mimetype entry is listed first, as ODF packages place it; only content.xml follows it.
    testdata::writeZip(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", x}});
}

void writeNewProductsCsv(const std::string& path, std::size_t rows) {
    std::string t;
    auto fields = exchange::productListFields();
    for (std::size_t c = 0; c < fields.size(); ++c)
        t += (c ? "," : "") + fields[c].label();
    t += "\r\n";
    // Fields are written unquoted, since none contains a comma, and lines end in CRLF. The runs of
    // empty fields put category at 7, unit at 13, price at 23 and owner at 33, as in the workbook,
    // though without the text mark.
    for (std::size_t i = 0; i < rows; ++i)
        t += productId(i, "N") + ",471" + productId(i, "") + "," + productName(i) + ",,,,," +
             (categoryOnFile(i) ? "01,文具用品" : "99,") + ",,,,,個,,,,,,,,,," +
             text::formatGeneral(price(i)) + ",,,,,,,,,," + kOwner + "\r\n";
    text::writeFile(path, t);
}

void writeNewProductsTsv(const std::string& path, std::size_t rows) {
    std::string t;
    // Each line holds eight tab-separated fields with no header, a category not on file leaving
    // the name field empty, in the order preparedInsertSeconds reads.
    for (std::size_t i = 0; i < rows; ++i)
        t += productId(i, "N") + "\t471" + productId(i, "") + "\t" + productName(i) + "\t" +
             (categoryOnFile(i) ? "01\t文具用品" : "99\t") + "\t個\t" +
             text::formatGeneral(price(i)) + "\t" + kOwner + "\n";
    text::writeFile(path, t);
}

workbook::Grid fullModeGrid(std::size_t rows, std::size_t failEvery) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows);
    // failEvery = 0 turns the long ids off and also avoids a modulo by zero; otherwise rows with i
    // % failEvery == 1 get the long prefix, so failEvery = 100 gives rows 1, 101, 201. Even rows
    // get a two-line description, odd rows an empty cell.
    for (std::size_t i = 0; i < rows; ++i)
        cells.push_back({"01",
                         "文具",
                         failEvery && i % failEvery == 1
                             ? productId(i, "F-TOO-LONG-FOR-ITS-COLUMN-")
                             : productId(i, "F"),
                         productName(i),
                         "",
                         "",
                         "",
                         "100",
                         "90",
                         "80",
                         "50",
                         "S001",
                         "供應商",
                         "",
                         "NTD",
                         "10",
                         "",
                         "",
                         "",
                         i % 2 ? "" : "說明一\n說明二",
                         "群組",
                         "平裝",
                         "初版",
                         "關鍵字"});
    return workbook::Grid::fromRows(cells);
}

} // namespace bench
