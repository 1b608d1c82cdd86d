// What a hostile or unlucky file can make the batch tool do: each such file
// ends with a message that names what is wrong, within seconds, and no
// process of ours grows past the bound; a stop request ends a read at once
// and leaves no reader behind, also when the tool itself is killed.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/text/Text.h"
#include "support/Process.h"
#include "support/TestDatabase.h"
#include "support/XlsWriter.h"
#include "support/ZipWriter.h"

using namespace std::chrono_literals;

namespace {

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// A sheet of `rows` × `cols` cells that all show shared string 0.
std::string sharedCells(int rows, int cols) {
    std::string data;
    for (int r = 2; r < rows + 2; ++r) {
        data += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < cols; ++c)
            data += "<c r=\"" + std::string(1, char('A' + c % 26)) +
                    (c >= 26 ? std::string(1, char('A' + c / 26 - 1)) : "") + std::to_string(r) +
                    "\" t=\"s\"><v>0</v></c>";
        data += "</row>";
    }
    return data;
}

void writeOds(const std::string& path, const std::string& rows) {
    const std::string content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Sheet1\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    testdata::writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                              {"content.xml", content}});
}

class LimitsTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    void SetUp() override {
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
    }
    std::string path(const std::string& name) const { return database.folder() + name; }
};

} // namespace

// Files of a few kilobytes that would expand to gigabytes in the program that
// takes the rows, a cell beyond what a spreadsheet holds, a tag no
// spreadsheet writes, and a text file with a control character in it.
TEST_F(LimitsTest, HostileFilesEndWithAMessageInSecondsAndBoundedMemory) {
    const std::string han = "漢"; // three bytes
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        std::string message;
    } cases[] = {
        {"shared.xlsx", // one string of 90 KB shown by 12,000 cells: 1 GB expanded
         [&](const std::string& f) {
             testdata::writeXlsx(f, sharedCells(400, 30),
                                 "<si><t>" + repeat(han, 30000) + "</t></si>");
         },
         "活頁簿的內容展開後超過可讀取的上限（768 MB）"},
        {"long-cell.xlsx",
         [&](const std::string& f) {
             testdata::writeXlsx(f, "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c></row>",
                                 "<si><t>" + repeat("x", 40000) + "</t></si>");
         },
         "儲存格 C2 的文字超過 32,767 字（試算表一格的上限）"},
        {"attribute.xlsx", // a 50 MB attribute: one tag the parser would read many times
         [&](const std::string& f) {
             testdata::writeXlsx(f, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" x=\"" +
                                        std::string(50 << 20, 'a') +
                                        "\"><is><t>x</t></is></c></row>");
         },
         "xl/worksheets/sheet1.xml 有一段超過 1 MB 的 XML 標記（第 1 行起）"},
        {"repeated.ods", // one cell of 90 KB repeated over 400 rows of 30 columns
         [&](const std::string& f) {
             writeOds(f, "<table:table-row table:number-rows-repeated=\"400\"><table:table-cell "
                         "table:number-columns-repeated=\"30\" office:value-type=\"string\">"
                         "<text:p>" +
                             repeat(han, 30000) + "</text:p></table:table-cell></table:table-row>");
         },
         "活頁簿的內容展開後超過可讀取的上限（768 MB）"},
        {"shared.xls",
         [&](const std::string& f) {
             std::string cells;
             for (std::uint16_t r = 1; r <= 400; ++r)
                 for (std::uint16_t c = 0; c < 30; ++c)
                     cells += testdata::biffLabelSst(r, c, 0);
             testdata::writeXls(
                 f, testdata::biffStream(cells, testdata::biffSst({std::u16string(30000, u'漢')})));
         },
         "活頁簿的內容展開後超過可讀取的上限（768 MB）"},
        {"control.csv",
         [&](const std::string& f) { text::writeFile(f, "商品編號,名稱\nA1,x\x01y\n"); },
         "CSV 檔第 2 列第 2 欄（儲存格 B2）含有控制字元 U+0001"},
        {"price.csv", // a message quotes a value's first 80 characters, not all of it
         [&](const std::string& f) {
             text::writeFile(f, "商品編號,名稱\nA1,,,,,,,,,,,,,,,,,,,,,,," + repeat("價", 30000) +
                                    ",,,,,,,,,,w\n");
         },
         "第 2 列 X 欄（市價），商品編號 A1：'" + repeat("價", 80) +
             "…（共 30,000 字）' 不是有效的數值"},
    };
    for (const auto& c : cases) {
        std::string file = path(c.name);
        c.write(file);
        ASSERT_LE(std::filesystem::file_size(file), 1u << 20) << c.name;
        auto r = testdata::runMeasured({TAVOLA_BATCH, "check", file},
                                       {"TAVOLA_HOME=" + database.folder()});
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_LT(r.err.size(), 2000u) << c.name;
        EXPECT_LT(r.seconds, 20) << c.name;
        EXPECT_LT(r.peakMegabytes, 1024) << c.name;
    }
}

namespace {

// A reader that hangs instead of reading (the reader's test seam), for the
// batch tool to be stopped while it waits.
std::string hangingReader(const std::string& folder) {
    std::string script = folder + "hanging-reader.sh";
    text::writeFile(script, std::string("#!/bin/sh\nexec '") + std::getenv("TAVOLA_SHEET_READER") +
                                "' --test-fault hang \"$@\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

bool gone(const std::string& file, std::chrono::milliseconds within) {
    auto until = std::chrono::steady_clock::now() + within;
    while (testdata::processRunning(file)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

TEST_F(LimitsTest, AStopRequestEndsAReadAtOnceAndKillingTheToolEndsItsReader) {
    std::vector<std::string> env = {"TAVOLA_HOME=" + database.folder(),
                                    "TAVOLA_SHEET_READER=" + hangingReader(database.folder()),
                                    "LC_ALL=C.UTF-8"};
    struct Case {
        int signal, status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 130}, {SIGKILL, 128 + SIGKILL}};
    for (const auto& c : cases) {
        std::string file = path("slow-" + std::to_string(c.signal) + ".csv");
        text::writeFile(file, "商品編號,名稱\nA1,x\n");
        testdata::Child batch = testdata::spawn({TAVOLA_BATCH, "import", file}, env);
        ASSERT_TRUE(batch.waitFor("reading the workbook")) << batch.errText;
        auto running = std::chrono::steady_clock::now() + 5s;
        while (!testdata::processRunning(file) && std::chrono::steady_clock::now() < running)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(testdata::processRunning(file)) << "the reader did not start";
        auto asked = std::chrono::steady_clock::now();
        kill(batch.pid, c.signal);
        int status = batch.finish();
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_EQ(status, c.status) << c.signal << ": " << batch.errText;
        EXPECT_LT(took, 1.0) << c.signal;
        EXPECT_TRUE(gone(file, 1000ms)) << c.signal << ": the reader outlived the tool";
        if (c.signal != SIGKILL) {
            EXPECT_NE(batch.errText.find("stopped on request"), std::string::npos) << batch.errText;
        }
    }
}
