/*
 * Drives the main product window through its buttons against a test database, with every dialog
 * answered by a scripted prompt object. A test queues file names in prompts.files and yes/no
 * answers in prompts.answers before a click. It then checks the messages gathered in
 * prompts.shown, the grid models, the status line and the database. The fixture seeds three
 * products marked through CHG_USER and writes the connection settings file the data module reads.
 * A lumara.txt file in the same folder puts the window in full mode. The last two tests check the
 * Qt translations and the table models on their own.
 */
#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "datamodule/TSimpleDataMod.h"
#include "exchange/ProductList.h"
#include "forms/TFormTavola.h"
#include "platform/text/Text.h"
#include "platform/ui/GridModel.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/ui/Translations.h"
#include "platform/workbook/SheetReader.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"
#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

using testdata::ScriptedPrompts;
using testdata::TestDatabase;
using workbook::Grid;

class WindowTest : public ::testing::Test {
  protected:
    TestDatabase database;
    ScriptedPrompts prompts;
    std::unique_ptr<TFormTavola> form;
    std::unique_ptr<TSimpleDataMod> module;

    // The three products differ in CHG_USER ('x', '#' and '*'), which the colouring test reads as
    // marks: default colour, magenta and red.
    void SetUp() override {
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, CHG_USER, WUID) values ('A1', "
                      "'甲', 'x', 'w')");
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, CHG_USER, WUID) values ('A2', "
                      "'乙', '#', 'w')");
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, CHG_USER, WUID) values ('A3', "
                      "'丙', '*', 'w')");
        database.folder();
        // The data module reads its connection settings from dbconfig.txt in this folder, as the
        // server-down test shows by rewriting it.
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
    }
    void TearDown() override {
        // The window is given a raw pointer to the module, so it is destroyed first and never
        // outlives the module.
        form.reset();
        module.reset();
    }
    // Start-up order: window, then data module, then show.
    void start() {
        // The window and module share the folder and the prompts. setDataModule must come before
        // show, because showing loads the list.
        form = std::make_unique<TFormTavola>(database.folder(), &prompts);
        module = std::make_unique<TSimpleDataMod>(database.folder(), std::vector<std::string>{},
                                                  &prompts);
        form->setDataModule(module.get());
        form->show();
    }
    QColor textColor(int row) {
        // An invalid QColor from the foreground role means the row uses the default text colour.
        return form->DBGrid1->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
    }
};

TEST_F(WindowTest, ShowLoadsAllAndLaysOutTheColumns) {
    // A thirteen-digit barcode forces the barcode column to widen to its text.
    database.exec("update PRODUCT set PROD_BARCODE = '4710000000001' where PROD_ID = 'A1'");
    start();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("商品資料匯出匯入輔助工具"));
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 3);
    // There are 34 columns: 0 to 26 are visible, and 27 to 33, ending with WUID, are audit columns
    // kept hidden.
    ASSERT_EQ(form->DBGrid1->model()->columnCount(), 34);
    EXPECT_EQ(form->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(),
              QString::fromUtf8("商品編號"));
    EXPECT_EQ(form->DBGrid1->model()->headerData(33, Qt::Horizontal).toString(), "WUID");

    const auto& fields = form->CDS_DataMaster().fields();
    int visible = 0, wide = 0;
    int defaultWidth = form->DBGrid1->horizontalHeader()->defaultSectionSize();
    for (int i = 0; i < 34; ++i) {
        bool audit = i >= 27;
        EXPECT_EQ(form->DBGrid1->isColumnHidden(i), audit) << fields[std::size_t(i)].name;
        if (audit)
            continue;
        ++visible;
        int w = fields[std::size_t(i)].displayWidth;
        // Columns 0 and 1 widen to their rule or their content. Other columns take their display
        // width when it exceeds 40, or the header's default otherwise. The test expects 2 + 11 =
        // 13 wide columns.
        if (i <= 1) {
            // Product number and barcode: at least the rule's width, and as
            // wide as the values they show.
            ++wide;
            QFontMetrics m(form->DBGrid1->font());
            int value = i == 1 ? m.horizontalAdvance("4710000000001") : 0;
            EXPECT_GE(form->DBGrid1->columnWidth(i), std::max(w, value))
                << fields[std::size_t(i)].name;
        } else if (w > 40) {
            ++wide;
            EXPECT_EQ(form->DBGrid1->columnWidth(i), w) << fields[std::size_t(i)].name;
        } else {
            EXPECT_EQ(form->DBGrid1->columnWidth(i), defaultWidth) << fields[std::size_t(i)].name;
        }
    }
    EXPECT_EQ(visible, 27);
    EXPECT_EQ(wide, 13);
    EXPECT_EQ(form->DBGrid1->columnWidth(0), 60);
    EXPECT_EQ(form->DBGrid1->columnWidth(2), 300);
    // A normal start shows no message at all.
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(WindowTest, RowsAreColouredByTheirMark) {
    start();
    EXPECT_FALSE(textColor(0).isValid()); // default text colour
    // '#' gives magenta and '*' gives red.
    EXPECT_EQ(textColor(1), QColor(255, 0, 255));
    EXPECT_EQ(textColor(2), QColor(255, 0, 0));
}

TEST_F(WindowTest, ComponentsAndCaptions) {
    start();
    EXPECT_EQ(form->SpeedButton1->text(), QString::fromUtf8("所有資料"));
    EXPECT_EQ(form->SpeedButton2->text(), QString::fromUtf8("條件篩選"));
    EXPECT_EQ(form->SpeedButton3->text(), QString::fromUtf8("匯出至Excel"));
    EXPECT_EQ(form->SpeedButton4->text(), QString::fromUtf8("匯入從Excel"));
    EXPECT_EQ(form->SpeedButton6->text(), QString::fromUtf8("資料檢測"));
    EXPECT_EQ(form->SpeedButton5->text(), QString::fromUtf8("資料回存"));
    EXPECT_EQ(form->SpeedButton5->toolTip(), QString::fromUtf8("資料存檔只針對商品未建檔資料匯入"));
    // The hidden widgets here are the full-mode grid and memo, plus a checkbox not used in this
    // mode.
    EXPECT_FALSE(form->CheckBox1->isVisible());
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_EQ(form->Memo1->toPlainText(), ""); // no placeholder line on show
    EXPECT_FALSE(form->AdvStringGrid1->isVisible());
}

TEST_F(WindowTest, FullModeOpensNoConnection) {
    database.folder();
    // Only the file's presence and content matter to the mode. The window then opens no database
    // connection and shows an empty list.
    text::writeFile(database.folder() + "lumara.txt", "owner@example.com\r\n");
    start();
    EXPECT_TRUE(form->fullMode());
    EXPECT_FALSE(form->CheckBox1->isVisible());
    EXPECT_FALSE(module->SQLConnection1.connected());
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 0);
}

TEST_F(WindowTest, ServerDownAtStartGivesOneMessageAndALaterClickRetries) {
    text::writeFile(database.folder() + "dbconfig.txt",
                    "Database=localhost/3999:" + database.file() +
                        "\r\nuser_name=SYSDBA\r\npassword=x\r\n");
    start();
    // A single error message comes from start-up even though both the window and the module try to
    // load.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "error");
    EXPECT_NE(prompts.shown[0].text.find("Unable to complete network request"), std::string::npos);
    // The message says which settings were used and where they are.
    EXPECT_NE(
        prompts.shown[0].text.find("\n（連線設定取自 " + database.folder() + "dbconfig.txt）"),
        std::string::npos)
        << prompts.shown[0].text;
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 0);
    EXPECT_TRUE(form->isVisible());

    // With working settings in the module, clicking "all data" reconnects: no second message
    // appears, and the three products load.
    module->SQLConnection1.params() = database.params(); // the server is back
    form->SpeedButton1->click();
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
}

// A language table that cannot be read is shown as a warning (nothing here
// reads it); the window opens and loads its list all the same.
TEST_F(WindowTest, ADamagedLanguageTableIsAWarningAndTheWindowGoesOn) {
    std::filesystem::create_directory(database.folder() + "lang");
    // A lang folder with an unreadable table only adds a warning naming the file, and loading goes
    // on.
    text::writeFile(database.folder() + "lang/lang_zhcn.xml", "not a table");
    start();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "warning");
    EXPECT_NE(prompts.shown[0].text.find("lang/lang_zhcn.xml"), std::string::npos)
        << prompts.shown[0].text;
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
}

// The name rule may add ".xls" after the dialog closed: the window asks before
// replacing a file of the final name.
TEST_F(WindowTest, ExportAsksBeforeReplacingAFile) {
    start();
    testdata::TempFolder out;
    std::string path = out.path() + "products.xls";
    text::writeFile(path, "keep me");
    // The dialog returns "products" without an extension. The window adds ".xls" afterwards and
    // only then notices the existing file, so it asks at that point.
    prompts.files.push_back(out.path() + "products");
    prompts.answers.push_back(false); // do not replace
    form->SpeedButton3->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "檔案 " + path + " 已經存在，要取代它嗎?");
    EXPECT_EQ(text::readFile(path), "keep me");

    prompts.files.push_back(out.path() + "products");
    prompts.answers.push_back(true); // replace
    form->SpeedButton3->click();
    // After replacing, the sheet holds a header plus the three products.
    EXPECT_EQ(workbook::readSheet(path, "Sheet1").rowCount(), 4u);
}

TEST_F(WindowTest, ExportWritesTheWorkbookAndTheTransferText) {
    start();
    testdata::TempFolder out;
    prompts.files.push_back(out.path() + "products");
    form->SpeedButton3->click();
    std::string path = out.path() + "products.xls";
    ASSERT_TRUE(text::fileExists(path));
    workbook::Grid g = workbook::readSheet(path, "Sheet1");
    EXPECT_EQ(g.rowCount(), 4u);
    EXPECT_EQ(g.cell(0, 1), "\x7F"
                            "A1");
    QString clip = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith(QString::fromUtf8("商品編號\t")));
    // Four lines (header and three products) joined by three CRLFs.
    EXPECT_EQ(clip.count("\r\n"), 3);
    // The offer to open the workbook is the only prompt, because the file did not exist before.
    ASSERT_EQ(prompts.shown.size(), 1u); // the offer to open it, declined
    EXPECT_EQ(prompts.shown[0].kind, "confirm");
    // The busy cursor is restored after the export.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // An empty name is a cancelled save dialog: no workbook is written and nothing is shown.
    prompts.files.push_back(""); // cancelled dialog: nothing happens
    form->SpeedButton3->click();
    EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST_F(WindowTest, ImportCheckAndSaveNewProducts) {
    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
    start();
    testdata::TempFolder in;
    // Column 7 is the category and column 23 the market price. A1 is already on file, and N2 names
    // category ZZ, which is not on file.
    text::writeFile(in.path() + "new.csv",
                    "商品編號,商品條碼,商品名稱\r\n"
                    "A1,,dup,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,x\r\n"
                    "N1,0012,新品,,,,,01,,,,,,,,,,,,,,,,12.5,,,,,,,,,,owner\r\n"
                    "N2,,新品二,,,,,ZZ,,,,,,,,,,,,,,,,,,,,,,,,,,owner\r\n");
    // The first answer is for the import's question, before its file dialog.
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    // 3 products on file plus N1 and N2. A1 does not get a second row.
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 5);
    EXPECT_FALSE(form->AdvStringGrid1->isVisible());

    form->SpeedButton6->click();
    // A1 is magenta because it is already on file.
    EXPECT_EQ(textColor(0), QColor(255, 0, 255)); // on file
    EXPECT_FALSE(textColor(3).isValid());         // N1: new, category known
    EXPECT_EQ(textColor(4), QColor(255, 0, 0));   // N2: unknown category

    form->SpeedButton5->click();
    ASSERT_EQ(prompts.shown.back().text, "資料匯入完成..!");
    EXPECT_EQ(prompts.shown.back().kind, "warning");
    // Both new products are saved, N2 included despite its red mark. The three on file are
    // skipped, giving 5 rows.
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "5");
    EXPECT_EQ(database.scalar("select PROD_BARCODE from PRODUCT where PROD_ID = 'N1'"), "0012");
    // Counts after each step; the bar is cleared once the work ends.
    EXPECT_EQ(form->ProgressBar1->maximum(), 5);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_EQ(form->ProgressText->text(), "");
    EXPECT_EQ(form->StatusLine->text().toStdString().rfind(
                  "回存：已存 2 筆新商品，略過 3 筆（已建檔），費時 ", 0),
              0u)
        << form->StatusLine->text().toStdString();
}

// Every problem of the workbook is listed under the grid at once; the first
// one still stops the import with its message, which counts the others, and
// a double-click on a problem goes to its row.
TEST_F(WindowTest, TheProblemsOfAWorkbookAreListedUnderTheGrid) {
    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
    start();
    testdata::TempFolder in;
    // Sheet row 2 has an unknown category, row 3 is blank, row 4 has 'abc' as its price, and row 5
    // lacks its WUID.
    text::writeFile(in.path() + "new.csv", "商品編號,商品條碼,商品名稱\r\n"
                                           "N1,,新品,,,,,ZZ,,,,,,,,,,,,,,,,,,,,,,,,,,owner\r\n"
                                           ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
                                           "N3,,新品三,,,,,01,,,,,,,,,,,,,,,,abc,,,,,,,,,,owner\r\n"
                                           "N4,,新品四,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    // The second answer and file are for the offer to save the rows with problems as a workbook.
    prompts.answers.push_back(true); // save the rows with problems
    prompts.files.push_back(in.path() + "problems");
    form->SpeedButton4->click();
    ASSERT_GE(prompts.shown.size(), 3u);
    // The first stopping problem is N3's price on sheet row 4, column X.
    EXPECT_EQ(prompts.shown[1].text,
              "ConvertError error raised, with message : 第 4 列 X 欄（市價），商品編號 N3：'abc' "
              "不是有效的數值（另有 1 個問題）");
    EXPECT_EQ(prompts.shown[2].kind, "confirm");
    workbook::Grid saved = workbook::readSheet(in.path() + "problems.xlsx", "Sheet1");
    // The saved workbook has a header plus N3 and N4, the two rows that cannot be stored, with the
    // reason in column 34.
    ASSERT_EQ(saved.rowCount(), 3u);
    EXPECT_EQ(saved.cell(0, 1), "N3");
    EXPECT_EQ(saved.cell(34, 1), "X 欄（市價）：不是有效的數值");
    EXPECT_EQ(saved.cell(0, 2), "N4");
    ASSERT_TRUE(form->ProblemList->isVisible());
    // All four problems are listed in sheet order, the two warnings included.
    ASSERT_EQ(form->ProblemList->rowCount(), 4);
    const char* reasons[] = {"分類代號不在資料庫（檢測時標記 *）", "空白列，略過", "不是有效的數值",
                             "欄位 'WUID' 必須有值"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->ProblemList->item(i, 3)->text().toStdString(), reasons[i]);
    EXPECT_EQ(form->ProblemList->item(2, 0)->text(), "4");
    EXPECT_EQ(form->ProblemList->item(2, 1)->text(), "X（市價）");
    EXPECT_NE(form->StatusLine->text().toStdString().find("問題 4 個（2 個使該列無法存入"),
              std::string::npos)
        << form->StatusLine->text().toStdString();
    // N1 came in (its problem is a warning): its row is selected.
    emit form->ProblemList->cellDoubleClicked(0, 0);
    // N1 was imported, so a double-click on its problem selects its grid row.
    QModelIndexList selected = form->DBGrid1->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(form->DBGrid1->model()->index(selected[0].row(), 0).data().toString(), "N1");
}

// Update mode: the save first lists every change under the grid and asks;
// declined, nothing is written; confirmed, the changes are written, the list
// shows them and the status names the undo workbook.
TEST_F(WindowTest, UpdateModeShowsTheChangesAndWritesThemOnceConfirmed) {
    start();
    testdata::TempFolder in;
    // A1's name and A2's market price (column X) change.
    auto line = [](std::map<int, std::string> cells) {
        std::string l;
        for (int c = 0; c < 34; ++c)
            l += (c ? "," : "") + cells[c];
        return l + "\r\n";
    };
    text::writeFile(in.path() + "prices.csv", "商品編號,商品條碼,商品名稱\r\n" +
                                                  line({{0, "A1"}, {2, "甲改"}}) +
                                                  line({{0, "A2"}, {2, "乙"}, {23, "12.5"}}));
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "prices.csv");
    form->SpeedButton4->click();
    // The rows are already on file, so a missing WUID is no problem for them.
    EXPECT_FALSE(form->ProblemList->isVisible()); // rows on file: no owner needed
    form->UpdateMode->setChecked(true);

    // The first save in update mode only previews. The declined answer leaves the table untouched.
    prompts.answers.push_back(false); // the preview, declined
    form->SpeedButton5->click();
    ASSERT_TRUE(form->ChangeList->isVisible());
    ASSERT_EQ(form->ChangeList->rowCount(), 2);
    EXPECT_EQ(form->ChangeList->item(0, 0)->text(), "A1");
    EXPECT_EQ(form->ChangeList->item(0, 2)->text(), QString::fromUtf8("甲"));
    EXPECT_EQ(form->ChangeList->item(0, 3)->text(), QString::fromUtf8("甲改"));
    // Row 1 is A2's price change. Its new value 12.5 is shown as the general number form writes
    // it.
    EXPECT_EQ(form->ChangeList->item(1, 1)->text(), QString::fromUtf8("市價"));
    EXPECT_EQ(form->ChangeList->item(1, 3)->text(), "12.5");
    EXPECT_EQ(prompts.shown.back().text.rfind("更新預覽：變更 2 筆商品（2 個欄位），新增 0 筆", 0),
              0u)
        << prompts.shown.back().text;
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲");

    prompts.answers.push_back(true); // confirmed
    form->SpeedButton5->click();
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲改");
    // The market price also sets A2's level-0 price.
    EXPECT_EQ(database.scalar("select DEFINE_PRICE from PROD_PRICE where PROD_ID = 'A2' and "
                              "PRICE_NO = 0"),
              "12.5");
    std::string status = form->StatusLine->text().toStdString();
    // The undo workbook is placed beside the imported file, under its base name plus ".undo-".
    EXPECT_EQ(status.rfind("更新：變更 2 筆，新增 0 筆；還原檔：" + in.path() + "prices.undo-", 0),
              0u)
        << status;
    EXPECT_EQ(form->DBGrid1->model()->index(0, 2).data().toString(), QString::fromUtf8("甲改"));
}

TEST_F(WindowTest, ImportErrorsShowTheirClassAndKeepTheList) {
    start();
    testdata::TempFolder in;
    // The file starts with a zip signature but is not a workbook, so the reader fails with a
    // WorkbookError.
    text::writeFile(in.path() + "bad.xlsx", "PK\x03\x04 not really a workbook");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "bad.xlsx");
    form->SpeedButton4->click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text.rfind("WorkbookError error raised, with message : ", 0), 0u)
        << prompts.shown[1].text;
    // The failed import leaves the three listed products as they were.
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);

    // A declined question opens no file dialog, so only the question itself is added to shown.
    prompts.answers.push_back(false); // declined: no dialog, nothing read
    form->SpeedButton4->click();
    EXPECT_EQ(prompts.shown.size(), 3u);
}

// A reader that dies on a file (here one that kills itself) costs neither the
// window nor the rows imported and not yet saved.
TEST_F(WindowTest, AReaderThatCrashesLeavesTheWindowAndItsUnsavedRows) {
    start();
    testdata::TempFolder in;
    text::writeFile(in.path() + "new.csv",
                    "商品編號,商品條碼\r\nN1,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,owner\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 4);

    // The reader program is taken from TAVOLA_SHEET_READER. This script sends itself SIGSEGV, and
    // the variable is restored after the click.
    text::writeFile(in.path() + "crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
    ::chmod((in.path() + "crash.sh").c_str(), 0700);
    std::string reader = std::getenv("TAVOLA_SHEET_READER");
    ::setenv("TAVOLA_SHEET_READER", (in.path() + "crash.sh").c_str(), 1);
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    ::setenv("TAVOLA_SHEET_READER", reader.c_str(), 1);
    // Three messages: the first import's question, this import's question and the error.
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[2].text,
              "WorkbookError error raised, with message : 無法讀取活頁簿 " + in.path() +
                  "new.csv：讀取程式異常結束（訊號 11，Segmentation fault）");
    // N1, imported earlier and not yet saved, is still in the list.
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 4);
    EXPECT_EQ(form->DBGrid1->model()->index(3, 0).data().toString(), "N1");
}

// While a workbook is read the window lives: it shows what has been read,
// and its cancel button ends the reader at once, leaving the list as it was.
TEST_F(WindowTest, AReadShowsItsProgressAndCancelEndsTheReaderAtOnce) {
    start();
    testdata::TempFolder in;
    text::writeFile(in.path() + "slow.csv",
                    "商品編號,商品條碼\r\nN1,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,w\r\n");
    // The wrapper runs the real reader with "--test-fault hang", so the read never ends by itself.
    text::writeFile(in.path() + "hang.sh", std::string("#!/bin/sh\nexec '") +
                                               std::getenv("TAVOLA_SHEET_READER") +
                                               "' --test-fault hang \"$@\"\n");
    ::chmod((in.path() + "hang.sh").c_str(), 0700);
    std::string reader = std::getenv("TAVOLA_SHEET_READER");
    ::setenv("TAVOLA_SHEET_READER", (in.path() + "hang.sh").c_str(), 1);
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "slow.csv");
    QString shown;
    bool cancelEnabled = false;
    // After 400 ms the timer records the progress text and the cancel button's state, then clicks
    // cancel. The event loop must therefore be running during the read.
    QTimer::singleShot(400, [&] {
        shown = form->ProgressText->text();
        cancelEnabled = form->CancelButton->isEnabled();
        form->CancelButton->click();
    });
    QElapsedTimer took;
    took.start();
    form->SpeedButton4->click();
    ::setenv("TAVOLA_SHEET_READER", reader.c_str(), 1);
    // The click returns within 1.5 s, so cancelling ends the reader instead of waiting for it.
    EXPECT_LT(took.elapsed(), 1500);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("讀取活頁簿　")) && shown.endsWith(" KB / 1 KB"))
        << shown.toStdString();
    EXPECT_EQ(form->StatusLine->text(),
              QString::fromUtf8("匯入 slow.csv：已取消讀取，清單沒有改變"));
    EXPECT_EQ(prompts.shown.size(), 1u); // the question alone, no error
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
    EXPECT_TRUE(form->SpeedButton4->isEnabled());
}

// A full-mode upsert that would change products on file lists the changes
// and asks first; confirmed, it leaves an undo workbook and says where.
TEST_F(WindowTest, FullModeAsksBeforeChangingProductsOnFile) {
    text::writeFile(database.folder() + "lumara.txt", "shop01\r\n");
    start();
    testdata::TempFolder in;
    // Full-mode CSV: category id, category name, key, name. A1 is on file, so the save must ask
    // first.
    text::writeFile(in.path() + "full.csv", "01,文具,A1,甲新\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "full.csv");
    form->SpeedButton4->click();
    // Declined: the change list is shown, but the name stays as it was.
    prompts.answers.push_back(false);
    form->SpeedButton5->click();
    EXPECT_EQ(prompts.shown.back().kind, "confirm");
    ASSERT_TRUE(form->ChangeList->isVisible());
    EXPECT_EQ(form->ChangeList->item(0, 0)->text(), "A1");
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲");

    prompts.answers.push_back(true);
    form->SpeedButton5->click();
    EXPECT_EQ(database.scalar("select PROD_NAME from PRODUCT where PROD_ID = 'A1'"), "甲新");
    // Once confirmed, the status line names the undo workbook, placed beside full.csv.
    EXPECT_NE(form->StatusLine->text().toStdString().find("；還原檔：" + in.path() + "full.undo-"),
              std::string::npos)
        << form->StatusLine->text().toStdString();
}

TEST_F(WindowTest, FullModeShowsTheSheetAndUpsertsIt) {
    text::writeFile(database.folder() + "lumara.txt", "shop01\r\n");
    database.exec("create exception E_REJECT 'no'");
    // The trigger rejects only the insert of BAD into PRODUCT2, so F1 saves and BAD fails.
    database.exec("create trigger T_REJECT for PRODUCT2 before insert as begin "
                  "if (new.PROD_ID = 'BAD') then exception E_REJECT; end");
    start();
    testdata::TempFolder in;
    text::writeFile(in.path() + "full.csv", "01,文具,F1,全模式品,,,,100,90,80,5\r\n01,,BAD,壞\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "full.csv");
    form->SpeedButton4->click();
    // Full mode shows the sheet in the string grid instead of the product list.
    EXPECT_TRUE(form->AdvStringGrid1->isVisible());
    EXPECT_FALSE(form->DBGrid1->isVisible());
    EXPECT_EQ(form->AdvStringGrid1->model()->rowCount(), 2);
    EXPECT_EQ(form->AdvStringGrid1->model()->index(0, 2).data().toString(), "F1");

    form->SpeedButton6->click();
    EXPECT_EQ(prompts.shown.back().text, "完整模式不需執行此功能.!");

    form->SpeedButton5->click();
    ASSERT_GE(prompts.shown.size(), 2u);
    // The summary starts with OK and then counts the one failed row.
    EXPECT_EQ(prompts.shown[prompts.shown.size() - 2].text.rfind("OK\n1 筆轉檔失敗", 0), 0u)
        << prompts.shown[prompts.shown.size() - 2].text;
    EXPECT_EQ(prompts.shown.back().kind, "confirm"); // the failed rows as a workbook: declined
    // A heading (time, file), then the line of each failed row with its reason.
    auto lines = text::splitLines(form->Memo1->toPlainText().toStdString());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("full.csv：轉檔失敗的列"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "BAD轉檔失敗..　第 2 列：exception 1；E_REJECT；no；At trigger 'T_REJECT' "
                        "line: 1, col: 91");
    EXPECT_TRUE(form->Memo1->isVisible());
    // The owner stored on the saved product is the content of lumara.txt.
    EXPECT_EQ(database.scalar("select WUID from PRODUCT where PROD_ID = 'F1'"), "shop01");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID = 'BAD'"), "0");
}

// A save stopped by the cancel button says so, with its counts, and offers
// the imported rows it did not save; reloading the list asks before it drops
// them, and says how many rows the list then holds.
TEST_F(WindowTest, AStoppedSaveSaysSoAndNothingUnsavedIsDroppedWithoutAsking) {
    start();
    testdata::TempFolder in;
    text::writeFile(in.path() + "new.csv", "商品編號,商品條碼\r\n"
                                           "N1,,一,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,owner\r\n"
                                           "N2,,二,,,,,01,,,,,,,,,,,,,,,,2,,,,,,,,,,owner\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 5);

    // A zero-delay timer fires only once the save hands control to the event loop. The cancel
    // therefore arrives before any product is saved, and the counts are zero.
    QTimer::singleShot(0, [&] { form->CancelButton->click(); });
    prompts.answers.push_back(true); // keep the rows not saved
    prompts.files.push_back(in.path() + "unsaved");
    form->SpeedButton5->click();
    // Four messages: the import's question, the stop notice, the offer to keep the unsaved rows,
    // and where they were saved.
    ASSERT_EQ(prompts.shown.size(), 4u); // the import's question, this, the offer, where
    EXPECT_EQ(prompts.shown[1].kind, "info");
    EXPECT_EQ(prompts.shown[1].text,
              "回存已停止：已存 0 筆新商品，略過 0 筆（已建檔）；2 筆匯入的商品沒有存入。");
    EXPECT_EQ(prompts.shown[3].text, "未存入的列已存成 " + in.path() + "unsaved.xlsx");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT"), "3");
    Grid unsaved = workbook::readSheet(in.path() + "unsaved.xlsx", "Sheet1");
    // The unsaved workbook has a header plus N1 and N2, with the reason in column 34.
    ASSERT_EQ(unsaved.rowCount(), 3u);
    EXPECT_EQ(unsaved.cell(0, 1), "\x7FN1");
    EXPECT_EQ(unsaved.cell(34, 2), "未處理：回存在這一列之前停止");

    // The reload asks because two imported rows are unsaved. Declining keeps all 5 rows.
    prompts.answers.push_back(false);
    form->SpeedButton1->click();
    EXPECT_EQ(prompts.shown.back().text,
              "清單中有 2 筆匯入但尚未回存的商品，重新載入會捨棄它們。確定？");
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 5);
    prompts.answers.push_back(true);
    form->SpeedButton1->click();
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
    EXPECT_EQ(form->StatusLine->text(), QString::fromUtf8("所有資料：共 3 筆商品"));
    std::size_t asked = prompts.shown.size();
    form->SpeedButton1->click(); // nothing unsaved now: no question
    EXPECT_EQ(prompts.shown.size(), asked);
}

TEST_F(WindowTest, ImportAndSaveErrorsSayWhereAndTheFailedRowsComeBackAsAWorkbook) {
    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
    start();
    testdata::TempFolder in;
    // Row 3 lacks its WUID: the import stops there and says where.
    text::writeFile(in.path() + "new.csv", "商品編號,商品條碼\r\n"
                                           "N1,,新品,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,owner\r\n"
                                           "N2,,新品二,,,,,01,,,,,,,,,,,,,,,,2,,,,,,,,,,\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    // The error, then the offer of the row it keeps back (declined here).
    ASSERT_GE(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[prompts.shown.size() - 2].text,
              "RecordSetError error raised, with message : 第 3 列 AH 欄（WUID），商品編號 N2："
              "欄位 'WUID' 必須有值");
    // The last prompt is the offer of the row kept back. No answer is queued for it here.
    EXPECT_EQ(prompts.shown.back().kind, "confirm");
    EXPECT_EQ(form->StatusLine->text().toStdString().rfind(
                  "匯入 new.csv：讀取 2 列，加入 1 筆，略過 0 筆（已在清單中）", 0),
              0u);

    // A save that stops at a product names its row and product and how many
    // were saved; the rest come back as a workbook with the reason.
    text::writeFile(in.path() + "more.csv", "商品編號,商品條碼\r\n"
                                            "M1,,一,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,owner\r\n"
                                            "BAD,,壞,,,,,01,,,,,,,,,,,,,,,,2,,,,,,,,,,owner\r\n"
                                            "M3,,三,,,,,01,,,,,,,,,,,,,,,,3,,,,,,,,,,owner\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "more.csv");
    form->SpeedButton4->click();
    // The trigger is created after the import, so only the save meets it.
    database.exec("create exception E_REJECT 'rejected'");
    database.exec("create trigger T_REJECT for PRODUCT2 before insert as begin "
                  "if (new.PROD_ID = 'BAD') then exception E_REJECT; end");
    prompts.answers.push_back(true); // save the failed rows
    prompts.files.push_back(in.path() + "failed");
    form->SpeedButton5->click();
    auto error = std::find_if(prompts.shown.begin(), prompts.shown.end(), [](const auto& m) {
        return m.text.find("BAD") != std::string::npos && m.kind == "error";
    });
    ASSERT_NE(error, prompts.shown.end());
    EXPECT_EQ(error->text.rfind("DatabaseError error raised, with message : 第 3 列，商品編號 BAD："
                                "exception 1",
                                0),
              0u)
        << error->text;
    // N1 and M1 are saved before BAD stops the save. M3, after it, is never tried.
    EXPECT_NE(error->text.find("（停止前已存 2 筆商品）"), std::string::npos) << error->text;
    EXPECT_EQ(database.scalar("select list(PROD_ID) from (select PROD_ID from PRODUCT where "
                              "PROD_ID starting with 'M' or PROD_ID in ('N1', 'BAD') order by 1)"),
              "M1,N1");
    Grid failed = workbook::readSheet(in.path() + "failed.xlsx", "Sheet1");
    // The failed-rows workbook holds BAD, with its database error, and M3, which was not reached,
    // with the owner kept in column 33.
    ASSERT_EQ(failed.rowCount(), 3u); // header, BAD, M3
    EXPECT_EQ(failed.cell(34, 0), "未存原因");
    EXPECT_EQ(failed.cell(0, 1), "\x7F"
                                 "BAD");
    EXPECT_NE(failed.cell(34, 1).find("rejected"), std::string::npos);
    EXPECT_EQ(failed.cell(0, 2), "\x7F"
                                 "M3");
    EXPECT_EQ(failed.cell(33, 2), "owner");

    // Corrected, it imports and saves.
    database.exec("drop trigger T_REJECT");
    form->SpeedButton1Click();
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "failed.xlsx");
    form->SpeedButton4->click();
    form->SpeedButton5->click();
    EXPECT_EQ(prompts.shown.back().text, "資料匯入完成..!");
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT where PROD_ID in ('BAD', 'M3')"), "2");
}

TEST_F(WindowTest, CheckCountsAndShowsTheMarkedRowsAlone) {
    start();
    // All three products are on file, and no category exists yet, so each is marked both ways.
    form->SpeedButton6->click();
    EXPECT_EQ(form->StatusLine->text().toStdString().rfind(
                  "檢測 3 筆：分類代號未建檔（紅）3 筆，商品代號已建檔（紫）3 筆", 0),
              0u)
        << form->StatusLine->text().toStdString();
    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
    testdata::TempFolder in;
    text::writeFile(in.path() + "new.csv",
                    "商品編號,商品條碼\r\nN1,,,,,,,01,,,,,,,,,,,,,,,,,,,,,,,,,,o\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "new.csv");
    form->SpeedButton4->click();
    form->SpeedButton6->click();
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 4);
    form->MarkedOnly->setChecked(true);
    // MarkedOnly shows only marked rows: the three on file. N1 is new and its category is now
    // known, so it is unmarked.
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3); // N1 is new and its category known
    form->MarkedOnly->setChecked(false);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 4);
}

TEST_F(WindowTest, CancelStopsASaveBetweenWholeProducts) {
    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
    start();
    testdata::TempFolder in;
    std::string csv = "商品編號,商品條碼\r\n";
    // 600 new products, C1000 to C1599, each with a market price, on top of the three on file.
    for (int i = 0; i < 600; ++i)
        csv += "C" + std::to_string(1000 + i) + ",,,,,,,01,,,,,,,,,,,,,,,,1,,,,,,,,,,o\r\n";
    text::writeFile(in.path() + "many.csv", csv);
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "many.csv");
    form->SpeedButton4->click();
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 603);
    // The cancel button, pressed while the save runs, once a hundred rows
    // have gone by.
    QTimer poll;
    // The poll timer runs while the save processes events. Once the bar passes 100 rows it checks
    // that the save button is disabled, then presses cancel once.
    QObject::connect(&poll, &QTimer::timeout, form.get(), [&] {
        if (form->ProgressBar1->value() < 100)
            return;
        EXPECT_TRUE(form->running());
        EXPECT_FALSE(form->SpeedButton5->isEnabled());
        form->CancelButton->click();
        poll.stop();
    });
    poll.start(0);
    form->SpeedButton5->click();
    EXPECT_FALSE(form->running());
    EXPECT_TRUE(form->SpeedButton5->isEnabled());
    EXPECT_FALSE(form->CancelButton->isEnabled());
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    std::string products =
        database.scalar("select count(*) from PRODUCT where PROD_ID starting 'C'");
    // Some products, but not all, were saved before the stop.
    EXPECT_GT(std::stoi(products), 0);
    EXPECT_LT(std::stoi(products), 600);
    // Whole products only: each with its cost row and price.
    EXPECT_EQ(database.scalar("select count(*) from PRODUCT2 where PROD_ID starting 'C'"),
              products);
    EXPECT_EQ(database.scalar("select count(*) from PROD_PRICE where PROD_ID starting 'C'"),
              products);
    EXPECT_NE(form->StatusLine->text().toStdString().find("已存 " + products + " 筆新商品"),
              std::string::npos)
        << form->StatusLine->text().toStdString();
    EXPECT_NE(form->StatusLine->text().toStdString().find("已取消"), std::string::npos);
}

TEST_F(WindowTest, FullModeSaysSoAndItsFailedRowsComeBackAsAWorkbook) {
    text::writeFile(database.folder() + "lumara.txt", "shop01\r\n");
    database.exec("create exception E_REJECT 'no'");
    database.exec("create trigger T_REJECT for PRODUCT2 before insert as begin "
                  "if (new.PROD_ID = 'BAD') then exception E_REJECT; end");
    start();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("商品資料匯出匯入輔助工具（完整模式）"));
    EXPECT_TRUE(form->Label1->isHidden()); // no marks in full mode, no legend
    EXPECT_TRUE(form->MarkedOnly->isHidden());
    testdata::TempFolder in;
    // The second row's category "0012345" has leading zeros, which must survive both the failure
    // workbook and the later save.
    text::writeFile(in.path() + "full.csv", "01,文具,F1,品,,,,100\r\n0012345,,BAD,壞,,,,5\r\n");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "full.csv");
    form->SpeedButton4->click();
    // Full-mode headers carry the column letter before the caption, for example "C 商品編號".
    EXPECT_EQ(form->AdvStringGrid1->model()->headerData(2, Qt::Horizontal).toString(),
              QString::fromUtf8("C 商品編號"));
    EXPECT_EQ(form->AdvStringGrid1->model()->headerData(19, Qt::Horizontal).toString(),
              QString::fromUtf8("T 說明"));
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "failed.xlsx");
    form->SpeedButton5->click();
    EXPECT_EQ(form->StatusLine->text().toStdString().rfind(
                  "回存（完整模式）：新增 1 筆，更新 0 筆，失敗 1 筆", 0),
              0u)
        << form->StatusLine->text().toStdString();
    Grid failed = workbook::readSheet(in.path() + "failed.xlsx", "Sheet1");
    ASSERT_EQ(failed.rowCount(), 1u);
    EXPECT_EQ(failed.cell(0, 0), "0012345"); // as the sheet had it
    EXPECT_EQ(failed.cell(2, 0), "BAD");
    // Column 24 of the failure workbook holds the reason, here the trigger's exception.
    EXPECT_NE(failed.cell(24, 0).find("E_REJECT"), std::string::npos) << failed.cell(24, 0);

    // Corrected, it saves in full mode.
    database.exec("drop trigger T_REJECT");
    prompts.answers.push_back(true);
    prompts.files.push_back(in.path() + "failed.xlsx");
    form->SpeedButton4->click();
    form->SpeedButton5->click();
    EXPECT_EQ(prompts.shown.back().text, "OK");
    EXPECT_EQ(database.scalar("select PD_ITEMID from PRODUCT where PROD_ID = 'BAD'"), "0012345");
}

TEST(StandardDialogs, SpeakChineseOnceQtsTranslationsAreLoaded) {
    // Returns true once the Qt translations are loaded, after which standard buttons and dialogs
    // use these captions.
    ASSERT_TRUE(ui::installChineseTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("是(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QString::fromUtf8("另存新檔"));
}

TEST(TableModels, PassTheModelTester) {
    dataset::RecordSet rs;
    rs.setFields(exchange::productListFields());
    rs.createDataSet();
    rs.appendRow({std::string("A1"), db::Value{}, std::string("商品")});
    ui::RecordSetModel model(&rs);
    // In Fatal mode the tester aborts at the first break of the model contract. Attaching it
    // before reload also checks the reset signals.
    QAbstractItemModelTester recordSetTester(&model,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reload();
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QString::fromUtf8("商品"));

    ui::GridModel grid;
    QAbstractItemModelTester gridTester(&grid,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second row is shorter than the first, so its missing cell must read as empty text
    // instead of failing.
    grid.setGrid(workbook::Grid::fromRows({{"a", "b"}, {"c"}}));
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.data(grid.index(1, 1), Qt::DisplayRole).toString(), "");
}
