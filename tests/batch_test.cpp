// Runs the real tavola-batch program on a test database in its own
// application folder (TAVOLA_HOME).

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text/Text.h"
#include "platform/workbook/SheetReader.h"
#include "support/Process.h"
#include "support/TestDatabase.h"
#include "support/ZipWriter.h"

namespace {

// The tool's exit code (-1 when it did not exit normally), its standard output, and its standard
// error read back from a file.
struct Outcome {
    int status;
    std::string out, err;
};

// Each test gets a new TestDatabase whose folder is also the tool's application folder; SetUp
// writes the connection file there and seeds one category, one product and the company e-mail
// parameter.
class BatchTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;

    void SetUp() override {
        // The tool finds its database through dbconfig.txt in TAVOLA_HOME, so this file has to
        // exist before any run.
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
        database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID, WUID) values ('A1', "
                      "'甲', '01', 'w')");
        // The import stores this value as WUID for new products rather than the file's "w" column,
        // as ImportSavesNewProductsAndSummarises checks.
        database.exec("insert into PARAM_DEFINE (PARAM_ID, PARAM_VALUE) values ('corp_email', "
                      "'batch@example.com')");
    }

    // Runs the tool in the English locale unless `locale` sets another.
    Outcome run(const std::string& args, const std::string& locale = "LC_ALL=C.UTF-8") {
        // Standard error goes to a file in the folder and is read after the process ends; only
        // standard output comes through the pipe.
        std::string errFile = database.folder() + "stderr.txt";
        // TAVOLA_BATCH is a string literal pasted between the single quotes; args are added
        // unquoted, so callers quote their own file names.
        std::string cmd = locale + " TAVOLA_HOME='" + database.folder() + "' '" TAVOLA_BATCH "' " +
                          args + " 2>'" + errFile + "'";
        Outcome r{};
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
            r.out.append(buf.data(), n);
        int st = pclose(p);
        // A tool ended by a signal reports -1, which no expectation below accepts as any real
        // status.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = text::readFile(errFile);
        return r;
    }
    std::string csv(const std::string& name, const std::string& body) {
        std::string path = database.folder() + name;
        // Every CSV starts with this three-column header; the error messages below name column H
        // as the category code, X as the market price and AH as WUID.
        text::writeFile(path, "商品編號,商品條碼,商品名稱\n" + body);
        return path;
    }
};

} // namespace

// The first line is the header, the second the seeded A1 with an empty barcode, and the row count
// goes to standard error.
TEST_F(BatchTest, ListPrintsTheProductsAsTabSeparatedText) {
    Outcome r = run("list");
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = text::splitLines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("PROD_ID\tPROD_BARCODE\tPROD_NAME\t", 0), 0u);
    EXPECT_EQ(lines[1].rfind("A1\t\t甲\t", 0), 0u);
    EXPECT_NE(r.err.find("rows: 1\n"), std::string::npos);

    // A query without PROD_BARCODE fails with exit 1 and a message naming the missing column.
    Outcome bad = run("list --sql \"select PROD_ID from PRODUCT\"");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("RecordSetError error raised, with message : 找不到欄位 'PROD_BARCODE'"),
              std::string::npos)
        << bad.err;
}

// A1 is already on file (marked #, skipped), N2's category ZZ is not (marked * yet still saved),
// so two rows are appended and saved, leaving three products.
TEST_F(BatchTest, ImportSavesNewProductsAndSummarises) {
    std::string file = csv("in.csv", "A1,,x,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n"
                                     "N1,,新品,,,,,01,,,,,,,,,,,,,,,,12.5,,,,,,,,,,w\n"
                                     "N2,,無分類,,,,,ZZ,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");
    Outcome r = run("import '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"rows read: 3\n", "appended: 2\n", "skipped (already listed): 1\n",
          "marked * (category not on file): 1\n", "marked # (product on file): 1\n", "saved: 2\n",
          "skipped (product on file): 1\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "3");
    EXPECT_EQ(database.scalar("select WUID from PRODUCT where PROD_ID = 'N1'"),
              "batch@example.com");
}

// Rows are numbered with the header as row 1, so N2 in the first case is row 3; a failure anywhere
// leaves the count at 1, so the good N1 row is not saved either.
TEST_F(BatchTest, AFailedImportSavesNothingAndExitsOne) {
    struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"N1,,ok,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\nN2,,no owner\n",
         "RecordSetError error raised, with message : 第 3 列 AH 欄（WUID），商品編號 N2：欄位 "
         "'WUID' 必須有值"},
        {"N1,,bad price,,,,,01,,,,,,,,,,,,,,,,abc,,,,,,,,,,w\n",
         "ConvertError error raised, with message : 第 2 列 X 欄（市價），商品編號 N1：'abc' "
         "不是有效的數值"},
    };
    // The same bad.csv is rewritten for each case.
    for (const auto& c : cases) {
        Outcome r = run("import '" + csv("bad.csv", c.body) + "'");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");
    }
}

// check prints one tab-separated mark per row of the file; --all also lists the product already on
// file, A1, marked #.
TEST_F(BatchTest, CheckPrintsTheMarksOfTheFilesRowsWithoutSaving) {
    std::string file = csv("c.csv", "N2,,x,,,,,ZZ,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");
    Outcome r = run("check '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string problem =
        "注意\t第 2 列 H 欄（分類代號） 'ZZ'：分類代號不在資料庫（檢測時標記 *）\n";
    EXPECT_EQ(r.out, problem + "*\tN2\n");
    EXPECT_EQ(run("check --all '" + file + "'").out, problem + "#\tA1\n*\tN2\n");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");
    // Full mode has no check.
    text::writeFile(database.folder() + "lumara.txt", "shop01\n");
    Outcome full = run("check '" + file + "'");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "完整模式不需執行此功能.!\n");
}

// The dry run: every problem printed, nothing saved, and the status says
// whether every row would save.
TEST_F(BatchTest, CheckIsADryRunWhoseStatusSaysWhetherEveryRowWouldSave) {
    // name100 is 100 three-byte characters, exactly the limit counted in characters; the bad file
    // adds one more for 101.
    std::string name100;
    for (int i = 0; i < 100; ++i)
        name100 += "名";
    std::string fine = csv("fine.csv", "N1,," + name100 + ",,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");
    std::string bad = csv("bad.csv", "N1,," + name100 +
                                         "名,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n"
                                         "N2,,x,,,,,01,,,,,,,,,,,,,,,,abc,,,,,,,,,,w\n");
    // Both commands must behave alike: exit 0 when every row would save, 1 otherwise, every
    // problem on standard output, and nothing written.
    for (const char* command : {"check", "import --dry-run"}) {
        Outcome ok = run(std::string(command) + " '" + fine + "'");
        EXPECT_EQ(ok.status, 0) << command << ok.err;
        Outcome r = run(std::string(command) + " '" + bad + "'");
        EXPECT_EQ(r.status, 1) << command << r.err;
        EXPECT_NE(r.out.find("錯誤\t第 2 列 C 欄（商品名稱） '"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("：長度 101 字，超過欄位上限 100 字\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("錯誤\t第 3 列 X 欄（市價） 'abc'：不是有效的數值\n"),
                  std::string::npos)
            << r.out;
        // Both problems count as blocking, and the blocking count follows on an indented line.
        EXPECT_NE(r.err.find("problems: 2\n  keeping rows from saving: 2\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1") << command;
    }
}

// The rows that did not save come back with every problem of each, and the
// corrected workbook imports back.
TEST_F(BatchTest, TheRowsWithProblemsComeBackWithAllTheirReasons) {
    // 101 ASCII characters exceed the 100-character limit just as the Chinese name above does.
    std::string name101(101, 'x');
    std::string file = csv("in.csv", "N1,,一,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,w\n"
                                     "N2,," +
                                         name101 +
                                         ",,,,,01,,,,,,,,,,,,,,,,abc,,,,,,,,,,w\n"
                                         "N1,,again,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,w\n");
    std::string errors = database.folder() + "problems.xlsx";
    // The third row repeats N1 from row 2, and the dry run reports it as a duplicate although N1
    // is never saved.
    Outcome r = run("import --dry-run '" + file + "' --errors '" + errors + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("rows that did not save: " + errors), std::string::npos) << r.err;
    workbook::Grid g = workbook::readSheet(errors, "Sheet1");
    // Header plus two failed rows, N2 then the repeated N1; column index 34 holds each row's
    // reasons, joined by a full-width semicolon.
    ASSERT_EQ(g.rowCount(), 3u);
    EXPECT_EQ(g.cell(0, 1), "N2");
    EXPECT_EQ(g.cell(34, 1),
              "C 欄（商品名稱）：長度 101 字，超過欄位上限 100 字；X 欄（市價）：不是有效的數值");
    EXPECT_EQ(g.cell(0, 2), "N1");
    EXPECT_EQ(g.cell(34, 2), "A 欄（商品編號）：商品編號與第 2 列相同，這一列不會匯入");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");
    // It reads back as a product workbook: its rows' problems are found again.
    Outcome back = run("check '" + errors + "'");
    EXPECT_NE(back.out.find("錯誤\t第 2 列 C 欄（商品名稱）"), std::string::npos) << back.out;
}

// Export, change a name, preview, update, undo: the preview lists the change
// and writes nothing, the update writes it and says where its undo workbook
// is, and that workbook puts the product back.
TEST_F(BatchTest, UpdateShowsEveryChangeFirstAndItsUndoPutsItBack) {
    // The export holds the header and the seeded A1, and becomes the base of the changed file.
    std::string exported = database.folder() + "out.xlsx";
    ASSERT_EQ(run("export '" + exported + "'").status, 0);
    workbook::Grid g = workbook::readSheet(exported, "Sheet1");
    ASSERT_EQ(g.rowCount(), 2u);
    std::string body;
    // The sheet is rebuilt as CSV cell by cell, changing only row 1 column 2, A1's name; a new
    // product N9 is appended after it.
    for (std::size_t r = 0; r < g.rowCount(); ++r) {
        for (std::size_t c = 0; c < g.colCount(); ++c) {
            std::string cell(g.cell(c, r));
            if (r == 1 && c == 2)
                cell = "甲改";
            body += (c ? "," : "") + cell;
        }
        body += "\n";
    }
    body += "N9,,新的,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n";
    std::string file = database.folder() + "changed.csv";
    text::writeFile(file, body);
    auto nameOfA1 = [&] {
        return database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'");
    };

    // The preview prints one 變更 line per changed field with old and new value and one 新增 line per
    // new product.
    Outcome preview = run("import --update --preview '" + file + "'");
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, "變更\tA1\t商品名稱\t甲\t甲改\n新增\tN9\t新的\n");
    EXPECT_NE(preview.err.find("products changed: 1\n  fields changed: 1\n"), std::string::npos)
        << preview.err;
    EXPECT_NE(preview.err.find("preview (nothing written): "), std::string::npos) << preview.err;
    EXPECT_EQ(nameOfA1(), "甲");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");

    // Without --preview the same file writes the change and inserts N9.
    Outcome update = run("import --update '" + file + "'");
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(nameOfA1(), "甲改");
    // What the preview did not list stays as it was stored, nulls included.
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID = 'A1' and "
                              "PROD_BARCODE is null and PROD_SNAME is null"),
              "1");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "2");
    EXPECT_NE(update.err.find("updated: 1\ninserted: 1\n"), std::string::npos) << update.err;
    // The undo workbook's path is taken from after this marker up to the end of its line.
    const std::string mark = "undo workbook (import it with --update to put the products back): ";
    std::size_t at = update.err.find(mark);
    ASSERT_NE(at, std::string::npos) << update.err;
    std::string undo = update.err.substr(at + mark.size());
    undo = undo.substr(0, undo.find('\n'));

    // Importing the undo workbook warns that its blank cells clear their fields, and puts A1's old
    // name back.
    Outcome back = run("import --update '" + undo + "'");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.err.find("這是還原檔：空白儲存格即清除該欄"), std::string::npos) << back.err;
    EXPECT_EQ(nameOfA1(), "甲");
}

TEST_F(BatchTest, ImportWritesTheRowsThatDidNotSaveWhenAsked) {
    // A trigger on PRODUCT2 rejects product BAD, so the save fails part-way: N1 before it stays
    // committed and the import stops at BAD.
    database.exec("create exception E_REJECT 'rejected'");
    database.exec("create trigger T_REJECT for PRODUCT2 before insert as begin "
                  "if (new.PROD_ID = 'BAD') then exception E_REJECT; end");
    std::string file = csv("in.csv", "N1,,一,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,w\n"
                                     "BAD,,壞,,,,,01,,,,,,,,,,,,,,,,2,,,,,,,,,,w\n"
                                     "N3,,三,,,,,01,,,,,,,,,,,,,,,,3,,,,,,,,,,w\n");
    std::string errors = database.folder() + "failed.xlsx";
    Outcome r = run("import '" + file + "' --errors '" + errors + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("saved: 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stopped at 商品編號 BAD：exception 1；E_REJECT；rejected"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("rows that did not save: " + errors), std::string::npos) << r.err;
    workbook::Grid g = workbook::readSheet(errors, "Sheet1");
    ASSERT_EQ(g.rowCount(), 3u);
    // The rows not saved are BAD and the untried N3, each product number written back with the
    // leading byte shown; the re-import below reads them as BAD and N3.
    EXPECT_EQ(g.cell(0, 1), "\x7F"
                            "BAD");
    EXPECT_EQ(g.cell(0, 2), "\x7F"
                            "N3");
    EXPECT_NE(g.cell(34, 1).find("rejected"), std::string::npos);

    // Corrected, the workbook imports back.
    database.exec("drop trigger T_REJECT");
    // With the trigger gone the errors workbook imports as written, and all three products exist.
    Outcome again = run("import '" + errors + "'");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID in ('N1', 'BAD', 'N3')"),
              "3");
}

// The tool's own words follow the locale; its machine-readable lines and
// exit statuses do not.
TEST_F(BatchTest, SummariesAndHelpSpeakTheLocalesLanguage) {
    // The same check in English and in Traditional Chinese must give the same status and standard
    // output; only standard error's wording differs.
    std::string file = csv("c.csv", "N2,,x,,,,,ZZ,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");
    Outcome en = run("check '" + file + "'");
    Outcome zh = run("check '" + file + "'", "LC_ALL=zh_TW.UTF-8");
    EXPECT_EQ(en.status, zh.status);
    EXPECT_EQ(en.out, zh.out);
    EXPECT_NE(en.err.find("reading the workbook…\n"), std::string::npos) << en.err;
    EXPECT_NE(en.err.find("rows read: 1\nappended: 1\n"), std::string::npos) << en.err;
    EXPECT_NE(zh.err.find("讀取活頁簿…\n"), std::string::npos) << zh.err;
    EXPECT_NE(zh.err.find("讀取列數: 1\n加入: 1\n"), std::string::npos) << zh.err;
    EXPECT_NE(zh.err.find("標記 *（分類代號未建檔）: 1\n"), std::string::npos) << zh.err;
    // A zh_CN locale also gets help containing this Chinese exit-status line.
    EXPECT_NE(run("--help", "LC_ALL=zh_CN.UTF-8").out.find("結束狀態：0 完成"), std::string::npos);
    EXPECT_NE(run("--help").out.find("Exit status: 0 done"), std::string::npos);
}

TEST_F(BatchTest, HelpNamesTheFolderItsFilesAndTheExitStatuses) {
    // The help names the environment variable, both files the folder may hold, the exit statuses
    // including 130, and the --errors option.
    Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"TAVOLA_HOME", "dbconfig.txt", "lumara.txt", "Exit status", "130",
                             "--errors", "Examples"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // A folder that is not there is named.
    std::string cmd = "TAVOLA_HOME=/no/such/folder '" TAVOLA_BATCH "' list 2>&1";
    // Standard error is merged into the pipe here, so the whole output must be exactly the one
    // line naming the folder, with a trailing separator added.
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 512> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    int st = pclose(p);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(out, "應用程式資料夾 /no/such/folder/ 不存在（由 TAVOLA_HOME 指定）\n");
}

// One message that says what is wrong, in the words of this program: no
// library's own lines on the terminal, and the sheets a workbook does have.
TEST_F(BatchTest, FailuresSayWhatIsThereInOneMessage) {
    // Exporting into a missing folder fails with one message naming both the workbook and the
    // folder.
    Outcome r = run("export /no/such/folder/out.xlsx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "WorkbookError error raised, with message : 無法儲存活頁簿 "
                     "/no/such/folder/out.xlsx：資料夾 /no/such/folder 不存在\n");
    std::string book = database.folder() + "chinese.xlsx";
    // The workbook's only sheet is named 工作表1, not Sheet1.
    testdata::writeXlsx(book, "<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>", "",
                        "worksheets/sheet1.xml", "工作表1");
    // Its one sheet is read, and the notice says which; a sheet asked for by
    // name is that one or none.
    Outcome only = run("check '" + book + "'");
    EXPECT_EQ(only.status, 0) << only.err;
    EXPECT_NE(only.err.find("活頁簿沒有工作表 \"Sheet1\"，讀取它唯一的工作表 \"工作表1\""),
              std::string::npos)
        << only.err;
    EXPECT_EQ(run("check --sheet 工作表1 '" + book + "'").status, 0);
    // A sheet asked for by name that is absent fails with exit 1 and lists the sheets the workbook
    // has.
    Outcome missing = run("import --sheet Other '" + book + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("找不到工作表 \"Other\"：" + book +
                               "（這個活頁簿的工作表：工作表1）（用 --sheet 指定工作表）"),
              std::string::npos)
        << missing.err;
}

TEST_F(BatchTest, ExportWritesTheWorkbookByTheNameRule) {
    // Given a name without an extension, export adds .xls and reports the path it wrote.
    Outcome r = run("export '" + database.folder() + "out'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(text::fileExists(database.folder() + "out.xls"));
    EXPECT_NE(r.err.find("written: " + database.folder() + "out.xls"), std::string::npos) << r.err;
}

TEST_F(BatchTest, FullModeImportListsFailures) {
    // Full-mode rows are category code, category name, product number and name.
    text::writeFile(database.folder() + "lumara.txt", "shop01\n");
    // Without SEC_DIS the insert of NEW fails with an unknown column while the update of A1 still
    // applies; the import reports the failure with its row and exits 1.
    database.exec("alter table PRODUCT drop SEC_DIS");
    text::writeFile(database.folder() + "full.csv", "01,文具,A1,更新\n01,文具,NEW,新\n");
    Outcome r = run("import '" + database.folder() + "full.csv'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find("inserted: 0\nupdated: 1\nfailed: 1\n  NEW轉檔失敗..　第 2 列：Dynamic SQL "
                   "Error；SQL error code = -206；Column unknown；SEC_DIS；At line 1, column "),
        std::string::npos)
        << r.err;
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "更新");
}

// Full mode: --preview lists every change the upsert would make and writes
// nothing; the upsert itself first writes the undo workbook and names it.
TEST_F(BatchTest, FullModePreviewsItsChangesAndLeavesAnUndoWorkbook) {
    // Full mode's preview prints changes in the same 變更 and 新增 form as --update and leaves the
    // database untouched.
    text::writeFile(database.folder() + "lumara.txt", "shop01\n");
    std::string file = database.folder() + "full.csv";
    text::writeFile(file, "01,文具,A1,更新\n01,文具,NEW,新\n");
    Outcome preview = run("import --preview '" + file + "'");
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("變更\tA1\t商品名稱\t甲\t更新\n"), std::string::npos) << preview.out;
    EXPECT_NE(preview.out.find("新增\tNEW\n"), std::string::npos) << preview.out;
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");

    // The real run writes the undo workbook, and importing it in full mode restores A1's name.
    Outcome r = run("import '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "更新");
    const std::string mark = "undo workbook (import it in full mode to put the products back): ";
    std::size_t at = r.err.find(mark);
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string undo = r.err.substr(at + mark.size());
    undo = undo.substr(0, undo.find('\n'));
    EXPECT_EQ(run("import '" + undo + "'").status, 0);
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲");
}

TEST_F(BatchTest, AFileThatIsNoWorkbookAppendsNothingAndExitsOne) {
    std::string fixtures = std::string(TAVOLA_FIXTURES) + "/workbooks/";
    // A text file named .xls and an empty .xlsx must both be refused as an unrecognised format,
    // with nothing appended and exit 1.
    text::writeFile(database.folder() + "letter.xls", "Dear customer\nThank you.\n");
    text::writeFile(database.folder() + "empty.xlsx", "");
    for (const char* f : {"letter.xls", "empty.xlsx"}) {
        Outcome r = run(std::string("import '") + database.folder() + f + "'");
        EXPECT_EQ(r.status, 1) << f;
        EXPECT_NE(r.err.find("WorkbookError error raised, with message : 無法辨識的活頁簿格式："),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("appended: 0\n"), std::string::npos) << r.err;
    }
    // A workbook a library wrote (inline strings, absolute part names) reads whole.
    Outcome r = run("check '" + fixtures + "text-openpyxl.xlsx'");
    // Its second row is empty and left out; its third has no product number,
    // which stops the import, and the message counts the other problem.
    EXPECT_EQ(r.status, 1) << r.err;
    // The empty second row is not counted, so two rows are read.
    EXPECT_NE(r.err.find("rows read: 2\n"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("RecordSetError error raised, with message : 第 3 列 A 欄（商品編號）：欄位 "
                   "'商品編號' 必須有值（另有 1 個問題）"),
        std::string::npos)
        << r.err;
}

// Nothing here reads the language tables: a damaged one is a warning and the
// command runs.
TEST_F(BatchTest, ADamagedLanguageTableIsAWarningAndTheCommandRuns) {
    // Only the language table under lang_src is damaged; nothing else in the folder changes.
    std::filesystem::create_directory(database.folder() + "lang_src");
    text::writeFile(database.folder() + "lang_src/lang_zhtw.xml", "<DATAPACKET>");
    Outcome r = run("list");
    EXPECT_EQ(r.status, 0) << r.err;
    // The warning opens standard error, yet list still prints the header and the one product.
    EXPECT_EQ(r.err.rfind("RecordSetError error raised, with message : 檔案 \"" +
                              database.folder() + "lang_src/lang_zhtw.xml\" 不是可讀取的資料集：",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(text::splitLines(r.out).size(), 2u) << r.out;
}

using testdata::Child;
using testdata::spawn;

// Ctrl+C during a save: the save ends after the current product, what is
// whole is committed, and the summary counts exactly what was saved.
// Also at a terminal, where Ctrl+C reaches the whole process group and the
// summary follows the progress bar on a line of its own.
TEST_F(BatchTest, InterruptedImportSavesWholeProductsAndExits130) {
    // 60,000 rows make the save long enough for the interrupt to arrive while it runs.
    std::string csv = "商品編號,商品條碼\n";
    for (int i = 0; i < 60000; ++i)
        csv += "N" + std::to_string(100000 + i) + ",,名稱,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n";
    text::writeFile(database.folder() + "big.csv", csv);
    std::size_t before = 0;
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "at a terminal" : "in a script");
        std::vector<std::string> args = {TAVOLA_BATCH, "import", database.folder() + "big.csv"};
        std::vector<std::string> env = {"TAVOLA_HOME=" + database.folder(), "LC_ALL=C.UTF-8"};
        // The second pass runs in a pseudo-terminal and signals the whole process group (negative
        // pid), as Ctrl+C at a terminal does; the first signals the process alone.
        Child c = terminal ? testdata::spawnInTerminal(args, env) : spawn(args, env);
        ASSERT_TRUE(c.waitFor("saving")) << c.errText;
        // The signal is sent only once the tool has reported that it is saving.
        kill(terminal ? -c.pid : c.pid, SIGINT);
        int status = c.finish();
        // 130 is 128 plus SIGINT's number 2, the shell's status for a command ended by Ctrl+C.
        EXPECT_EQ(status, 130) << c.errText;
        EXPECT_NE(c.errText.find("\nstopped on request: what was whole is saved"),
                  std::string::npos)
            << c.errText;
        std::size_t at = c.errText.find("\nsaved: ");
        ASSERT_NE(at, std::string::npos) << c.errText;
        EXPECT_NE(c.errText.find("\nrows read: 60000"), std::string::npos) << c.errText;
        // at + 8 skips the eight characters of "\nsaved: " to reach the number.
        std::size_t saved = std::stoul(c.errText.substr(at + 8));
        EXPECT_LT(saved, 60000u);
        // The database is not reset between passes, so each table's count is the running total of
        // both; PRODUCT, PRODUCT2 and PROD_PRICE must agree, one row each per saved product.
        EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID starting with 'N'"),
                  std::to_string(before + saved));
        EXPECT_EQ(database.scalar("select count(*) from PRODUCT2"), std::to_string(before + saved));
        EXPECT_EQ(database.scalar("select count(*) from PROD_PRICE"),
                  std::to_string(before + saved));
        before += saved;
    }
}

// kill closes the window as its close box does: the program ends normally,
// also while the error box of a failed first load is open.
TEST_F(BatchTest, TheWindowClosesCleanlyOnTerminate) {
    // Each case writes one file into the folder and removes it afterwards, so the next case starts
    // from the fixture's folder.
    struct Case {
        const char* what;
        std::string file, text;
    } cases[] = {
        // Full mode: the window opens without touching the database.
        {"full mode", "lumara.txt", "shop01\n"},
        {"error box at start-up", "dbconfig.txt", "Database=/no/such/folder/x.fdb\n"},
    };
    for (const auto& c : cases) {
        text::writeFile(database.folder() + c.file, c.text);
        Child w = spawn({TAVOLA_WINDOW},
                        {"TAVOLA_HOME=" + database.folder(), "QT_QPA_PLATFORM=offscreen"});
        // The window gets 1.5 seconds to start before SIGTERM, and must then exit with status 0.
        usleep(1500000);
        kill(w.pid, SIGTERM);
        EXPECT_EQ(w.finish(), 0) << c.what << ": " << w.errText;
        std::filesystem::remove(database.folder() + c.file);
    }
}

TEST_F(BatchTest, UpgradeRunsWhatItsPlanListsAndReports) {
    // A database at the base schema gives every upgrade step work to do.
    testdata::copyDatabase(testdata::Schema::Base, database.file()); // never upgraded
    Outcome plan = run("upgrade --plan");
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out.rfind("CREATE TABLE PRODUCT_PLACE (", 0), 0u);
    EXPECT_EQ(database.scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                              "'PRODUCT_PLACE'"),
              "0");
    // The plan's last "-- " line begins with the statement count, which must equal the count the
    // real run reports.
    auto count = plan.out.rfind("-- ");
    ASSERT_NE(count, std::string::npos);
    std::string planned = plan.out.substr(count + 3, plan.out.find(' ', count + 3) - count - 3);

    // The upgrade creates 76 tables, PRODUCT_PLACE first, and inserts 27 seed rows with no failed
    // column addition.
    Outcome up = run("upgrade");
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_NE(up.err.find("tables created: 76 (PRODUCT_PLACE, "), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("seed rows inserted: 27"), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("statements run: " + planned + "\n"), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("column additions failed: 0"), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("elapsed: "), std::string::npos) << up.err;

    // A statement the server rejects ends the run with its message.
    database.exec("DROP TABLE SYS_MENU");
    // The tables already exist, so none is created, and a statement touching the dropped SYS_MENU
    // fails, naming it.
    Outcome failed = run("upgrade");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("tables created: 0"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("SYS_MENU"), std::string::npos) << failed.err;
}

TEST_F(BatchTest, UsageErrorsExitTwo) {
    // Exit 2 marks usage errors: no command, an unknown one, import without a file or with a
    // missing one.
    EXPECT_EQ(run("").status, 2);
    Outcome misspelled = run("exprt out.xlsx");
    EXPECT_EQ(misspelled.status, 2);
    EXPECT_EQ(misspelled.err, "tavola-batch：沒有 \"exprt\" 這個指令；可用的指令：export、import、"
                              "check、list、upgrade（說明：tavola-batch --help）\n");
    EXPECT_EQ(run("import").status, 2);
    EXPECT_EQ(run("import /no/such/file.xlsx").status, 2);
    EXPECT_EQ(run("--help").status, 0);

    // Asked to do what it must not: overwrite the workbook being imported
    // (also through a link), or change the database through the list.
    std::string in = csv("in.csv", "N1,,x,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");
    // The link and the "./" path both lead to the input file, so each is refused like the direct
    // path, and the message names the input as given to import.
    std::filesystem::create_symlink(in, database.folder() + "link.csv");
    struct {
        std::string args, message;
    } refused[] = {
        {"import '" + in + "' --errors '" + in + "'",
         "--errors 不能是正在匯入的活頁簿 " + in + "：請另選一個檔名\n"},
        {"import '" + in + "' --errors '" + database.folder() + "link.csv'",
         "--errors 不能是正在匯入的活頁簿 " + in + "：請另選一個檔名\n"},
        {"import '" + in + "' --errors '" + database.folder() + "./in.csv'",
         "--errors 不能是正在匯入的活頁簿 " + in + "：請另選一個檔名\n"},
        {"list --sql \"delete from PRODUCT\"", "只能執行 SELECT 查詢\n"},
        {"export '" + database.folder() + "x' --sql \"update PRODUCT set PROD_NAME = 'z'\"",
         "只能執行 SELECT 查詢\n"},
    };
    for (const auto& c : refused) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
    // After all the refusals neither the database nor the input file has changed.
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "1");
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT"), "甲");
    EXPECT_EQ(text::readFile(in),
              "商品編號,商品條碼,商品名稱\nN1,,x,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,w\n");

    // The demonstration database's program takes options too: --help creates nothing.
    std::string cmd = "cd '" + database.folder() + "' && '" TAVOLA_DEMO_DB "' --help";
    // The demonstration database program must take --help as an option, not as the name of a
    // database file to create in the current folder.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(database.folder() + "--help"));
}

TEST(WindowProgram, WithoutADisplaySaysHowToRunIt) {
    // env -u removes all three display variables, so the window program has no display to open.
    std::string cmd =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" TAVOLA_WINDOW "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 1024> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    int st = pclose(p);
    // Without a display the program exits 1, and its message mentions xvfb-run.
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
    EXPECT_NE(out.find("xvfb-run"), std::string::npos) << out;
}
