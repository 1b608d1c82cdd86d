// The search dialog and the main window's filter, driven offscreen with real
// widgets over a real database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "datamodule/TSimpleDataMod.h"
#include "exchange/ProductList.h"
#include "forms/TFormSearchData.h"
#include "forms/TFormTavola.h"
#include "platform/text/Text.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"

using testdata::ScriptedPrompts;

// Fixture shared by the dialog tests. Four products (A1, A2, B1 and C'1, in that id order) and one
// stock row go into a real database, and `list` is then loaded through the product-list fields as
// the caller's rows. Each dialog the fixture builds reads and searches through `conn` and starts
// on `list`. `prompts` records every message shown, so tests check `prompts.shown` instead of
// seeing boxes.
class DialogTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    // Collects each message request as a kind and a text. Tests read `shown.back()` or the count,
    // so a test that expects no message checks that `shown` is empty.
    ScriptedPrompts prompts;
    db::Connection conn;
    // The caller's rows. The dialog shows them until a search runs and again after a reset, and
    // FilterTest compares against the same four ids.
    dataset::RecordSet list;
    dataset::DataSource ds;

    void SetUp() override {
        database.exec(
            "insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('A1', '紅色原子筆', 'w')");
        database.exec(
            "insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('A2', '藍色原子筆', 'w')");
        database.exec(
            "insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('B1', '筆記本', 'w')");
        // The doubled quote is SQL quoting: the stored id is C'1 and the name holds one quote,
        // which the quote tests search for and filter on.
        database.exec(
            "insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('C''1', '引號''品', 'w')");
        // Only A1 has a stock row, with quantity 42. Every other product has none, so for them the
        // stock memo shows its caption with nothing after the colon.
        database.exec("insert into PRODUCT2 (PROD_ID, NOW_QTY) values ('A1', 42)");
        // The parameters are copied before the connection is given to the list, so loadAll below
        // opens against the test database.
        conn.params() = database.params();
        list.setFields(exchange::productListFields());
        list.setConnection(&conn);
        exchange::loadAll(list);
        ds.dataSet = &list;
    }

    // Builds a dialog that keeps its settings files in the database folder and searches `table`.
    // The select list comes from the loaded list, and sSQLString is placed after the WHERE clause,
    // which is why every expected statement here ends in " ORDER BY PROD_ID". Tests may overwrite
    // any of these members before showing.
    TFormSearchData* dialog(const std::string& table = "PRODUCT") {
        TFormSearchData* d = TFormSearchData::init(database.folder(), &prompts);
        d->setConnection(&conn);
        d->DS = &ds;
        d->TB = &list;
        d->sTableName = table;
        d->sSelectField = exchange::selectList(list);
        d->sSQLString = " ORDER BY PROD_ID";
        return d;
    }

    // Shows the dialog modally and runs the steps inside its loop; the steps
    // end by confirming or cancelling.
    bool show(TFormSearchData* d, std::function<void(TFormSearchData*)> steps) {
        // A zero-delay timer runs the steps inside the modal loop that SHOW starts. Run directly,
        // they would act before the dialog is shown and nothing would then close it. SHOW returns
        // true after confirm or Return on the grid, and false after cancel, the close box or
        // Escape in the column list.
        QTimer::singleShot(0, [d, steps] { steps(d); });
        bool r = d->SHOW();
        return r;
    }

    static void column(TFormSearchData* d, const char* caption) {
        // findText returns -1 for a caption that is not in the list, which leaves no column chosen
        // rather than failing here.
        d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(QString::fromUtf8(caption)));
    }
    // The mode is set before the text. As the expected statements show, mode 2 matches anywhere in
    // the field ("原子筆" becomes like '%原子筆%') and mode 1 matches from its start ("紅色" becomes like
    // '紅色%').
    static void type(TFormSearchData* d, const char* keyword, int mode) {
        d->setMatchMode(mode);
        d->Edit1->setText(QString::fromUtf8(keyword));
    }
    static void enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }
    // Adds each row to the selection without clearing it, so the order of `rows` is the order of
    // selection. GetMutiValue and the filter's IN list follow that order.
    static void selectRows(TFormSearchData* d, std::initializer_list<int> rows) {
        for (int r : rows)
            d->DBGrid1->selectionModel()->select(d->DBGrid1->model()->index(r, 0),
                                                 QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        // Reads the first field of each row of the caller's list as text.
        for (std::size_t r = 0; r < list.rowCount(); ++r)
            out.push_back(db::toText(list.row(r)[0]));
        return out;
    }
};

TEST_F(DialogTest, EnterInTheKeywordBoxWithZeroOneAndTwoConditions) {
    std::vector<std::string> texts;
    std::vector<std::size_t> counts;
    // One use of the dialog covers the three cases of Return in the keyword box, recording the
    // statement and the condition count after each.
    bool ok = show(dialog(), [&](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "原子筆", 2);
        enter(d->Edit1); // empty list: the input becomes the only condition
        texts.push_back(d->GetSQLText());
        counts.push_back(d->conditions.count());
        // Once a condition exists, the connective list offers two joining words instead of the
        // single starting word a reset leaves.
        EXPECT_EQ(d->connectiveItems(), (std::vector<std::string>{"加上", "或者"}));
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 2);
        // Return runs the search and then moves the focus to the result grid.
        EXPECT_EQ(d->focusWidget(), d->DBGrid1);

        type(d, "紅色", 1);
        enter(d->Edit1); // one condition: replaced by the input
        texts.push_back(d->GetSQLText());
        counts.push_back(d->conditions.count());

        type(d, "藍色", 1);
        d->connectiveGroup->button(1)->setChecked(true); // 或者
        // SpeedButton3 adds the typed input as a second condition, joined by the checked
        // connective, here OR.
        d->SpeedButton3->click();
        // This input never reaches the statement: with two conditions listed, Return runs them
        // unchanged, as texts[2] shows.
        type(d, "ignored", 0);
        enter(d->Edit1); // two conditions: run as they stand
        texts.push_back(d->GetSQLText());
        counts.push_back(d->conditions.count());
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 2);
        d->confirm();
    });
    EXPECT_TRUE(ok);
    const std::string sel = exchange::selectList(list);
    // The doubled spaces and the CR LF pairs are part of the expected text, so any change in how
    // GetSQLText joins its parts breaks these comparisons.
    EXPECT_EQ(
        texts[0],
        "SELECT " + sel +
            " FROM \r\nPRODUCT \r\n WHERE PROD_NAME  like  '%原子筆%' \r\n  ORDER BY PROD_ID");
    EXPECT_EQ(texts[1],
              "SELECT " + sel +
                  " FROM \r\nPRODUCT \r\n WHERE PROD_NAME  like  '紅色%' \r\n  ORDER BY PROD_ID");
    EXPECT_EQ(texts[2], "SELECT " + sel +
                            " FROM \r\nPRODUCT \r\n WHERE PROD_NAME  like  '紅色%' \r\n OR "
                            "PROD_NAME  like  '藍色%' "
                            "\r\n  ORDER BY PROD_ID");
    // The count stays at 1 after the second Return because the single condition is replaced, not
    // joined.
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 2}));
}

TEST_F(DialogTest, NotFoundAndRefusedSearchesKeepTheConditions) {
    show(dialog(), [&](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "沒有這種東西", 0);
        // SpeedButton1 runs the search with the typed input as its condition.
        d->SpeedButton1->click();
        EXPECT_EQ(prompts.shown.back().text, "找不到該條件資料!");
        EXPECT_EQ(d->conditions.count(), 1u);
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 4); // still the caller's rows

        type(d, "x", 0);
        // A table that does not exist makes the statement fail. The error text must name the
        // table, and the condition must stay.
        d->sTableName = "NO_SUCH_TABLE";
        d->SpeedButton1->click();
        EXPECT_EQ(prompts.shown.back().kind, "error");
        EXPECT_NE(prompts.shown.back().text.find("NO_SUCH_TABLE"), std::string::npos);
        EXPECT_EQ(d->conditions.count(), 1u);
        d->sTableName = "PRODUCT";

        d->SpeedButton2->click(); // reset
        EXPECT_EQ(d->conditions.count(), 0u);
        // After a reset the column list holds 34 captions, one per product-list field, and
        // ComboBox2 has as many entries. The connective list is back to its single starting word,
        // and the keyword box is empty.
        EXPECT_EQ(d->ComboBox1->count(), 34);
        EXPECT_EQ(d->ComboBox2.size(), 34u);
        EXPECT_EQ(d->connectiveItems(), std::vector<std::string>{"首要"});
        EXPECT_TRUE(d->Edit1->text().isEmpty());
        d->cancel();
    });
}

TEST_F(DialogTest, KeywordWithAQuoteSearchesForThatText) {
    show(dialog(), [&](TFormSearchData* d) {
        column(d, "商品名稱");
        // Mode 2 with a quote inside the keyword must match the one name holding that text.
        // GetValues joins its two fields with a bar, giving "C'1|引號'品".
        type(d, "號'品", 2);
        enter(d->Edit1);
        ASSERT_EQ(d->DBGrid1->model()->rowCount(), 1);
        EXPECT_EQ(d->GetValues("PROD_ID", "PROD_NAME"), "C'1|引號'品");
        d->confirm();
    });
}

TEST_F(DialogTest, GettersWithAndWithoutASearch) {
    std::string multi, none, sql;
    show(dialog(), [&](TFormSearchData* d) {
        // Nothing is selected yet, so GetMutiValue gives empty text.
        none = d->GetMutiValue("PROD_ID");
        selectRows(d, {2, 0}); // B1 then A1, in that order
        // The field name is matched without regard to case. Each selected row's value is followed
        // by CR LF, in the order the rows were selected.
        multi = d->GetMutiValue("prod_id");
        // No search has run in this use, so there is no statement to report.
        sql = d->GetSQLText();
        // An unknown first field gives an empty first part, with the bar still in place. An
        // unknown second field gives the first value alone, with no bar.
        EXPECT_EQ(d->GetValues("NOPE", "PROD_NAME"), "|" + db::toText(*d->GetValue("PROD_NAME")));
        EXPECT_EQ(d->GetValues("PROD_ID", "NOPE"), db::toText(*d->GetValue("PROD_ID")));
        EXPECT_FALSE(d->GetValue("NOPE").has_value());
        // For an unknown field, GetValue gives nothing while GetMutiValue throws.
        EXPECT_THROW(d->GetMutiValue("NOPE"), dataset::RecordSetError);
        d->confirm();
    });
    EXPECT_EQ(none, "");
    EXPECT_EQ(multi, "B1\r\nA1\r\n");
    EXPECT_EQ(sql, "");
}

TEST_F(DialogTest, TitleClickSortsTheShownRowsAndStockIsShown) {
    show(dialog(), [&](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "原子筆", 2);
        enter(d->Edit1);
        // The header's signal is emitted directly, as a click on column 2 would emit it.
        d->DBGrid1->horizontalHeader()->sectionClicked(
            2); // by name: 紅 (U+7D05) before 藍 (U+85CD)
        // After the title click, the query's sort index is expected under the name "idIndex".
        EXPECT_EQ(d->CDS_Query.indexName(), "idIndex");
        EXPECT_EQ(d->DBGrid1->model()->index(0, 0).data().toString(), "A1");
        // The clicked column becomes the field the incremental search box works on.
        EXPECT_EQ(d->searchField(), 2);
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(0, 0));
        // Moving the current row fills Memo1 with that row's stock: 42 for A1. A2 has no stock
        // row, so nothing follows the colon.
        EXPECT_EQ(d->Memo1->toPlainText(), QString::fromUtf8("現有庫存:42"));
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(1, 0));
        EXPECT_EQ(d->Memo1->toPlainText(), QString::fromUtf8("現有庫存:"));
        // On the last row the next button is disabled while first stays enabled. After moving to
        // the first row, prior is disabled.
        EXPECT_FALSE(d->dbSBtnNext->isEnabled());
        EXPECT_TRUE(d->dbSBtnFirst->isEnabled());
        d->dbSBtnFirst->click();
        EXPECT_FALSE(d->dbSBtnPrior->isEnabled());
        d->confirm();
    });
}

TEST_F(DialogTest, TheIncrementalSearchBoxFindsByPrefixIgnoringCase) {
    database.exec("update PRODUCT set PROD_ENAME = 'Blue pen' where PROD_ID = 'A2'");
    database.exec("update PRODUCT set PROD_ENAME = 'black ink' where PROD_ID = 'B1'");
    // The list is reloaded so that the caller's rows carry the English names the dialog shows.
    exchange::loadAll(list);
    show(dialog(), [&](TFormSearchData* d) {
        // The dialog is made the active window so that focus changes and key clicks reach its
        // widgets while running offscreen.
        QApplication::setActiveWindow(d);
        d->DBGrid1->horizontalHeader()->sectionClicked(6); // PROD_ENAME: binds the box to it
        ASSERT_EQ(d->searchField(), 6);
        // Binding the box to a column also moves the focus into it, so the key clicks below go
        // there.
        ASSERT_TRUE(d->SearchEdit1->hasFocus());
        // "BL" matches "Blue pen" and, ignoring case, "black ink" too; the first match in row
        // order becomes current.
        QTest::keyClicks(d->SearchEdit1, "BL");
        EXPECT_EQ(d->DBGrid1->currentIndex().row(), 2); // nulls first, then "Blue pen", "black ink"
        // With "BLa" typed, "Blue pen" no longer matches, so the current row moves on to "black
        // ink", which is B1.
        QTest::keyClicks(d->SearchEdit1, "a");
        EXPECT_EQ(d->DBGrid1->model()->index(d->DBGrid1->currentIndex().row(), 0).data().toString(),
                  "B1");
        d->cancel();
    });
}

TEST_F(DialogTest, SettingsAreRestoredOnReopen) {
    QSize firstSize, minimum, chosen;
    show(dialog(), [&](TFormSearchData* d) {
        firstSize = d->frameGeometry().size();
        minimum = d->minimumSizeHint();
        // The smallest size plus an odd margin, so it can be told apart from both the minimum and
        // the default.
        chosen = minimum + QSize(17, 13);
        // On a first opening, with nothing stored, the first column and match mode 0 are chosen.
        EXPECT_EQ(d->ComboBox1->currentIndex(), 0);
        EXPECT_EQ(d->matchMode(), 0);
        column(d, "商品名稱");
        d->setMatchMode(2);
        // resize sets the inner size, so the frame margins are taken off first and the frame then
        // measures exactly `chosen`.
        d->resize(chosen - (d->frameGeometry().size() - d->size()));
        d->DBGrid1->horizontalHeader()->resizeSection(2, 222);
        // A short wait lets the resize and header events be handled before cancel, so the values
        // saved on closing are the new ones.
        QTest::qWait(20);
        d->cancel();
    });
    QRect screen = QApplication::primaryScreen()->geometry();
    // 90 % of the screen, as far as the window's smallest size allows.
    EXPECT_GE(firstSize.width(), int(std::nearbyint(0.9 * screen.width())));
    // The upper bound allows the minimum width plus a few pixels when the minimum is wider than 90
    // % of the screen.
    EXPECT_LE(firstSize.width(),
              std::max(minimum.width() + 8, int(std::nearbyint(0.9 * screen.width()))));
    // The grid's column layout is kept in a file named after the table.
    EXPECT_TRUE(text::fileExists(database.folder() + "PRODUCT_DBGrid.ini"));
    // A Search.ini file is placed before the second opening, and the check after it expects the
    // dialog to have removed it.
    text::writeFile(database.folder() + "Search.ini", "x");
    show(dialog(), [&](TFormSearchData* d) {
        // Size, column, match mode and the width of column 2 all come back from the stored
        // settings.
        EXPECT_EQ(d->frameGeometry().size(), chosen);
        EXPECT_EQ(d->ComboBox1->currentText(), QString::fromUtf8("商品名稱"));
        EXPECT_EQ(d->matchMode(), 2);
        EXPECT_EQ(d->DBGrid1->horizontalHeader()->sectionSize(2), 222);
        d->cancel();
    });
    EXPECT_FALSE(text::fileExists(database.folder() + "Search.ini"));
}

// The stored size is what the next opening shows, use after use, and a
// stored size or place beyond the screen is brought onto it.
TEST_F(DialogTest, TheWindowKeepsItsSizeAndStaysOnTheScreen) {
    // The stored size is far beyond the screen, and the stored place is above it and far to its
    // right.
    text::writeFile(database.folder() + "SearchData.ini",
                    "[PRODUCT]\nWidth=5000\nHeight=4000\ntop=-300\nleft=9000\n");
    QRect available = QApplication::primaryScreen()->availableGeometry();
    std::vector<std::string> stored;
    // Three uses, each saving its settings on closing, show that what is stored stays the same
    // from one use to the next.
    for (int use = 0; use < 3; ++use) {
        show(dialog(), [&](TFormSearchData* d) {
            EXPECT_LE(d->minimumSizeHint().width(), 800); // a small screen holds the dialog
            QRect r = d->frameGeometry();
            // The whole frame, not only its corner, must lie within the part of the screen that
            // windows may use.
            EXPECT_TRUE(available.contains(r))
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            d->cancel();
        });
        stored.push_back(text::readFile(database.folder() + "SearchData.ini"));
    }
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
    // The stored width of 5000 is brought down to the available width, and that width is what gets
    // written back.
    EXPECT_NE(stored[0].find("Width = " + std::to_string(available.width())), std::string::npos)
        << stored[0];
}

// Settings that cannot be written are said once, not lost in silence.
TEST_F(DialogTest, SettingsThatCannotBeWrittenAreReportedOnce) {
    // A folder with the settings file's name cannot be written as a file, so each closing fails to
    // save.
    std::filesystem::create_directory(database.folder() +
                                      "SearchData.ini"); // not writable as a file
    for (int use = 0; use < 2; ++use)
        show(dialog(), [](TFormSearchData* d) { d->cancel(); });
    // Both closings fail, but only one warning is shown across the two uses.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "warning");
    // rfind from position 0 tests that the text starts with this caption and path followed by the
    // full-width colon; the rest is not checked.
    EXPECT_EQ(
        prompts.shown[0].text.rfind("無法寫入設定檔 " + database.folder() + "SearchData.ini：", 0),
        0u)
        << prompts.shown[0].text;
}

TEST_F(DialogTest, ASearchWordRunsAtOnceAndEveryUseStartsWithNo) {
    TFormSearchData* d = dialog();
    // Set before showing, so the search runs as the dialog opens, with column 2 and match mode 2
    // from the settings file written below; only 筆記本 matches.
    d->sSearchWord = "筆記";
    d->setMatchMode(2);
    text::writeFile(database.folder() + "SearchData.ini", "[PRODUCT]\nCombo=2\nRadio=2\n");
    bool r = show(d, [&](TFormSearchData* d) {
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 1);
        d->reject(); // the window's close box
    });
    // The close box gives false, so no earlier answer is carried into this use.
    EXPECT_FALSE(r);
}

TEST_F(DialogTest, LeavingAMatchModeChoiceRunsTheSearch) {
    show(dialog(), [&](TFormSearchData* d) {
        QApplication::setActiveWindow(d);
        column(d, "商品名稱");
        d->Edit1->setText(QString::fromUtf8("筆記本"));
        // While the focus is on a match-mode radio button, the grid still shows the caller's four
        // rows.
        d->matchGroup->button(0)->setFocus();
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 4);
        // Moving the focus from the radio group to another control of the dialog runs the search,
        // which finds the one product named 筆記本.
        d->Edit1->setFocus();
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 1);
        d->confirm();
    });
}

TEST_F(DialogTest, HiddenSearchShowsOnlyTheResultsAndOtherTablesGetNoStock) {
    TFormSearchData* d = dialog("SUPPLIER");
    // With iHideSearch set, Panel1 is hidden and only the results are shown.
    d->iHideSearch = true;
    // The row is inserted before `suppliers` is opened, so it is among the caller's rows.
    database.exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S1', '甲')");
    dataset::RecordSet suppliers;
    suppliers.setConnection(&conn);
    suppliers.setCommandText("select CORP_ID, CORP_NAME from SUPPLIER");
    suppliers.open();
    d->TB = &suppliers;
    // Two fields are selected, so the column list holds two captions.
    d->sSelectField = "CORP_ID,CORP_NAME ";
    // Nothing follows the WHERE clause, so the result has no ordering.
    d->sSQLString = "";
    show(d, [&](TFormSearchData* d) {
        EXPECT_FALSE(d->Panel1->isVisible());
        EXPECT_EQ(d->ComboBox1->count(), 2);
        d->ComboBox1->setCurrentIndex(0);
        type(d, "S1", 0);
        d->SpeedButton1->click();
        EXPECT_EQ(d->DBGrid1->model()->rowCount(), 1);
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(0, 0));
        // For the SUPPLIER table Memo1 stays empty, unlike the product searches above.
        EXPECT_EQ(d->Memo1->toPlainText(), "");
        d->confirm();
    });
}

TEST_F(DialogTest, KeysOfTheColumnListAndTheResultGrid) {
    bool escaped = show(dialog(), [&](TFormSearchData* d) {
        d->confirm(); // an earlier "yes" must not carry over to the next use
    });
    EXPECT_TRUE(escaped);
    escaped = show(dialog(), [&](TFormSearchData* d) {
        QApplication::setActiveWindow(d);
        // Return in the column list moves the focus to the result grid. Escape there then closes
        // the dialog with false.
        QTest::keyClick(d->ComboBox1, Qt::Key_Return);
        EXPECT_EQ(d->focusWidget(), d->DBGrid1);
        QTest::keyClick(d->ComboBox1, Qt::Key_Escape);
    });
    EXPECT_FALSE(escaped);
    bool entered =
        show(dialog(), [&](TFormSearchData* d) { QTest::keyClick(d->DBGrid1, Qt::Key_Return); });
    EXPECT_TRUE(entered);
}

// Reset shows the caller's rows again: the search box follows their first
// field, not a column of the search result they may not have.
TEST_F(DialogTest, ResetBindsTheSearchBoxToTheCallersFirstField) {
    database.exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S1', '甲')");
    database.exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S2', '乙')");
    dataset::RecordSet suppliers;
    suppliers.setConnection(&conn);
    suppliers.setCommandText("select CORP_ID, CORP_NAME from SUPPLIER order by CORP_ID");
    suppliers.open();
    TFormSearchData* d = dialog("SUPPLIER");
    d->TB = &suppliers;
    d->sSelectField = ""; // " * ": every column of the table
    d->sSQLString = " ORDER BY CORP_ID";
    show(d, [&](TFormSearchData* d) {
        d->ComboBox1->setCurrentIndex(0);
        type(d, "S", 1);
        d->SpeedButton1->click();
        // The select list " * " brings every column of SUPPLIER, far more than the caller's two.
        ASSERT_GT(d->CDS_Query.fieldCount(), 10u);
        // Column 9 exists only in the search result, not in the caller's two-column rows.
        d->DBGrid1->horizontalHeader()->sectionClicked(9);
        EXPECT_EQ(d->searchField(), 9);
        d->SpeedButton2->click();
        // After the reset the search box is bound to field 0 again, because the caller's rows have
        // no column 9.
        EXPECT_EQ(d->searchField(), 0);
        d->DBGrid1->setFocus();
        // Moving to row 1 in column 1 puts that row's first field, S2, in the search box, not the
        // value in the column the index points at.
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(1, 1));
        EXPECT_EQ(d->SearchEdit1->text(), "S2");
        d->cancel();
    });
}

// Only a move of the focus to another control of the dialog is leaving a
// radio group: a message box or another window taking the focus is not.
TEST_F(DialogTest, FocusGoingToAnotherWindowDoesNotRunTheSearch) {
    show(dialog(), [&](TFormSearchData* d) {
        QApplication::setActiveWindow(d);
        column(d, "商品名稱");
        d->Edit1->setText(QString::fromUtf8("沒有這種東西"));
        d->matchGroup->button(0)->setFocus();
        // A second top-level window with a line edit stands for anything outside the dialog that
        // takes the focus.
        QWidget other;
        auto* box = new QLineEdit(&other);
        other.show();
        QApplication::setActiveWindow(&other); // another window takes the focus
        box->setFocus();
        QApplication::setActiveWindow(d); // and gives it back to the radio group
        // The focus comes back to the radio button it left. Since it never moved to another
        // control of the dialog, no search ran and no message was shown.
        EXPECT_TRUE(d->matchGroup->button(0)->hasFocus());
        EXPECT_TRUE(prompts.shown.empty());
        d->Edit1->setFocus(); // leaving the group inside the dialog: one search
        EXPECT_EQ(prompts.shown.size(), 1u);
        // Guarded so the first message is read only when the count check above has found one.
        if (!prompts.shown.empty()) {
            EXPECT_EQ(prompts.shown[0].text, "找不到該條件資料!");
        }
        d->cancel();
    });
}

// A mouse button going down on a row shows that row's stock, before the grid
// has moved to it.
TEST_F(DialogTest, MousePressShowsTheStockOfTheRowUnderThePointer) {
    // A second stock row, 7 for A2, so the two result rows show different quantities.
    database.exec("insert into PRODUCT2 (PROD_ID, NOW_QTY) values ('A2', 7)");
    show(dialog(), [&](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "原子筆", 2);
        enter(d->Edit1);
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(0, 0));
        EXPECT_EQ(d->Memo1->toPlainText(), QString::fromUtf8("現有庫存:42"));
        // Only the press itself: the grid's own move to the row is held back.
        QObject::disconnect(d->DBGrid1->selectionModel(), nullptr, d, nullptr);
        // The centre of row 1's first cell in viewport coordinates, which is where mousePress
        // expects its position.
        QRect row1 = d->DBGrid1->visualRect(d->DBGrid1->model()->index(1, 0));
        QTest::mousePress(d->DBGrid1->viewport(), Qt::LeftButton, {}, row1.center());
        EXPECT_EQ(d->Memo1->toPlainText(), QString::fromUtf8("現有庫存:7"));
        d->cancel();
    });
}

TEST_F(DialogTest, EscapeClosesTheDialogFromTheColumnListOnly) {
    bool confirmed = show(dialog(), [&](TFormSearchData* d) {
        QApplication::setActiveWindow(d);
        // Escape in the keyword box, the grid or the search box must leave the dialog open.
        for (QWidget* w : std::initializer_list<QWidget*>{d->Edit1, d->DBGrid1, d->SearchEdit1}) {
            QTest::keyClick(w, Qt::Key_Escape);
            EXPECT_TRUE(d->isVisible());
        }
        d->confirm();
    });
    EXPECT_TRUE(confirmed);
}

// Runs the main window over the same database. start writes the connection file, creates the form
// and its data module, and shows the form. filter clicks the filter button and drives the dialog
// it opens. TearDown destroys the form before the module it was given.
class FilterTest : public DialogTest {
  protected:
    // Declared before `module`, so by default the module would be destroyed first while the form
    // still held its pointer; TearDown resets them in the other order.
    std::unique_ptr<TFormTavola> form;
    std::unique_ptr<TSimpleDataMod> module;
    void start() {
        // The form and the module are given only the folder, so the connection details are written
        // there for them to read.
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
        form = std::make_unique<TFormTavola>(database.folder(), &prompts);
        module = std::make_unique<TSimpleDataMod>(database.folder(), std::vector<std::string>{},
                                                  &prompts);
        form->setDataModule(module.get());
        form->show();
    }
    void TearDown() override {
        form.reset();
        module.reset();
    }
    // Clicks the filter button and runs the steps in the dialog it opens.
    void filter(std::function<void(TFormSearchData*)> steps) {
        // FormSearchData is read when the timer fires, after the click has opened the dialog, not
        // when the lambda is made.
        QTimer::singleShot(0, [steps] { steps(FormSearchData); });
        // click returns only once the modal dialog has closed.
        form->SpeedButton2->click();
    }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        // The form's master rows, compared by their first field as text.
        auto& l = form->CDS_DataMaster();
        for (std::size_t r = 0; r < l.rowCount(); ++r)
            out.push_back(db::toText(l.row(r)[0]));
        return out;
    }
};

TEST_F(FilterTest, CancelChangesNothing) {
    start();
    filter([](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "筆記本", 0);
        enter(d->Edit1);
        // Cancelling after a search that found B1 must leave the four rows and the load-all
        // statement in place.
        d->cancel();
    });
    EXPECT_EQ(shown(), (std::vector<std::string>{"A1", "A2", "B1", "C'1"}));
    EXPECT_EQ(form->CDS_DataMaster().commandText(), exchange::kLoadAllSql);
}

TEST_F(FilterTest, SelectedRowsWinOverTheSearch) {
    start();
    filter([](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "原子筆", 2);
        enter(d->Edit1);
        // Rows are selected as A2 and then A1. The IN list keeps that order, and the result is
        // still sorted by PROD_ID.
        selectRows(d, {1, 0});
        d->confirm();
    });
    EXPECT_EQ(shown(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(form->CDS_DataMaster().commandText(),
              "select " + exchange::selectList(form->CDS_DataMaster()) +
                  " from PRODUCT where PROD_ID in ('A2','A1') order by PROD_ID");
    // The statement reuses the load-all select list, which ends in WUID followed by two blanks.
    EXPECT_NE(form->CDS_DataMaster().commandText().find("WUID  from"), std::string::npos);
    // The hidden WUID column and the 300-pixel name column of the load-all layout survive the
    // filter.
    EXPECT_TRUE(form->DBGrid1->isColumnHidden(33)); // the layout of load-all is kept
    EXPECT_EQ(form->DBGrid1->columnWidth(2), 300);
}

TEST_F(FilterTest, ASearchWithoutSelectionShowsItsRows) {
    start();
    filter([](TFormSearchData* d) {
        column(d, "商品名稱");
        type(d, "筆記本", 0);
        enter(d->Edit1);
        d->confirm();
    });
    EXPECT_EQ(shown(), std::vector<std::string>{"B1"});
}

TEST_F(FilterTest, NeitherSearchNorSelectionReopensThePreviousStatement) {
    start();
    // Added after the form loaded, so this row shows only if the statement is run again.
    database.exec("insert into PRODUCT (PROD_ID, WUID) values ('Z9', 'w')");
    filter([](TFormSearchData* d) { d->confirm(); });
    EXPECT_EQ(form->CDS_DataMaster().commandText(), exchange::kLoadAllSql);
    // Five rows: the fixture's four plus Z9.
    EXPECT_EQ(shown().size(), 5u);
}

// More products than one IN list may name: every selected product is listed,
// in number order, read by several statements.
TEST_F(FilterTest, SelectingEveryProductOfALargeListListsThemAll) {
    // 3200 products are inserted in one transaction through a separate connection, which is closed
    // before the form loads.
    db::Connection seed;
    seed.params() = database.params();
    db::Query ins(&seed);
    ins.setSql("insert into PRODUCT (PROD_ID, WUID) values (:ID, 'w')");
    seed.startTransaction();
    for (int i = 0; i < 3200; ++i) {
        char id[16];
        // Ids M00000 to M03199 sort after the fixture's ids, so the whole list is in PROD_ID
        // order.
        std::snprintf(id, sizeof id, "M%05d", i);
        ins.setString("ID", id);
        ins.exec();
    }
    seed.commit();
    seed.close();
    start();
    filter([](TFormSearchData* d) {
        // BTCMDOKALL selects every row of the dialog's grid.
        d->BTCMDOKALL->click();
        d->confirm();
    });
    // back() is evaluated only when the expectation fails, that is when a message was shown, so it
    // never reads an empty list.
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.back().text;
    auto rows = shown();
    // 3200 new products plus the fixture's four.
    ASSERT_EQ(rows.size(), 3204u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    // The selected products are read by three statements.
    EXPECT_EQ(form->CDS_DataMaster().commandTexts().size(), 3u);
}

// A filter whose statement fails shows the error and leaves the list as it
// was, rows not yet saved included.
TEST_F(FilterTest, AFailingFilterLeavesTheList) {
    start();
    filter([this](TFormSearchData* d) {
        selectRows(d, {0});
        // The module's connection is closed and pointed at a database file that does not exist, so
        // the statement the filter runs after confirm fails.
        module->SQLConnection1.close();
        module->SQLConnection1.params().set("Database", database.folder() + "gone.fdb");
        d->confirm();
    });
    // One error message, and the rows and statement from before the filter remain.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "error");
    EXPECT_EQ(shown(), (std::vector<std::string>{"A1", "A2", "B1", "C'1"}));
    EXPECT_EQ(form->CDS_DataMaster().commandText(), exchange::kLoadAllSql);
}

TEST_F(FilterTest, AProductNumberWithAQuoteFiltersRight) {
    start();
    filter([](TFormSearchData* d) {
        // Row 3 is C'1. Its quote must reach the statement as data, giving one row and no message.
        selectRows(d, {3});
        d->confirm();
    });
    EXPECT_EQ(shown(), std::vector<std::string>{"C'1"});
    EXPECT_TRUE(prompts.shown.empty());
}
