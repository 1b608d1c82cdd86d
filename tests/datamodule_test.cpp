/*
 * Tests for TSimpleDataMod, both when it is built and once it is connected. When it is built, it
 * reads connection parameters from a "dbconfig.txt" in the user's own settings folder or in the
 * application folder, and uses thirteen default lines when neither exists. It then loads optional
 * language tables, and records warnings and prompts instead of stopping. The first statement opens
 * the connection, and the connection's handler reads PARAM_DEFINE into settings and clears
 * orphaned PROD_CHGDATA rows. The ConnectedModule fixture writes a config that points at a
 * TestDatabase before it builds each module, so rows added with param() must come before module()
 * is called. LocalIP is checked against the system resolver's own listing.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "platform/text/Text.h"

#include "datamodule/TSimpleDataMod.h"
#include "platform/AppFolder.h"
#include "platform/RecentFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"

using testdata::ScriptedPrompts;
using testdata::TempFolder;
using testdata::TestDatabase;

// With no "dbconfig.txt", the parameter list holds exactly thirteen lines, with the driver first
// and the server charset last. The database is derived from the application folder: for example,
// "/tmp/a/" gives "localhost:/tmp/a/data/halden.fdb". Building the module does not connect, so
// wuid, which the settings fill, stays empty.
TEST(DataModuleCreate, WithoutConfigFileSetsTheThirteenDefaults) {
    TempFolder app;
    ScriptedPrompts prompts;
    TSimpleDataMod m(app.path(), {}, &prompts);
    const auto& lines = m.SQLConnection1.params().lines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.front(), "drivername=FIREBIRD");
    EXPECT_EQ(lines.back(), "servercharset=UTF8");
    EXPECT_EQ(*m.SQLConnection1.params().value("database"),
              "localhost:" + app.path() + "data/halden.fdb");
    EXPECT_EQ(*m.SQLConnection1.params().value("rolename"), "RoleName");
    EXPECT_FALSE(m.SQLConnection1.connected());
    EXPECT_EQ(m.wuid(), "");
}

// Every encoding of the same line must give one identical line, with any byte-order mark and the
// CRLF removed, and that line replaces the defaults entirely. The UTF-16 text is built with an
// explicit length of 44 bytes because its embedded zero bytes would otherwise end the literal.
TEST(DataModuleCreate, ConfigFileReplacesTheWholeList) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain", "Database=/data/商品.fdb\r\n"},
        {"utf-8 mark", "\xEF\xBB\xBF"
                       "Database=/data/商品.fdb\r\n"},
        {"utf-16 mark",
         std::string(
             "\xFF\xFE"
             "D\0a\0t\0a\0b\0a\0s\0e\0=\0/\0d\0a\0t\0a\0/\0\x46\x55\xC1\x54.\0f\0d\0b\0\r\0\n\0",
             44)},
    };
    for (const auto& c : cases) {
        TempFolder app;
        app.write("dbconfig.txt", c.bytes);
        // A null prompts pointer is accepted here because nothing has to be shown.
        TSimpleDataMod m(app.path(), {}, nullptr);
        EXPECT_EQ(m.SQLConnection1.params().lines(),
                  std::vector<std::string>{"Database=/data/商品.fdb"})
            << c.name;
    }
}

// An installed copy: a clerk's own "dbconfig.txt" comes before the
// application folder's, the note names the one used, and settings go to the
// clerk's own folder when the application folder cannot be written.
TEST(DataModuleCreate, TheUsersOwnSettingsComeFirst) {
    // XDG_CONFIG_HOME is pointed at a temporary folder, so the lookup of the user's own "tavola/"
    // settings sees only this test's files. The earlier value is saved here and put back at the
    // end.
    TempFolder app, config;
    app.write("dbconfig.txt", "Database=/shared.fdb\r\n");
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    {
        // With no file in the user's folder yet, the application folder's file is used.
        TSimpleDataMod shared(app.path(), {}, nullptr);
        EXPECT_EQ(shared.SQLConnection1.params().lines(),
                  std::vector<std::string>{"Database=/shared.fdb"});
        std::filesystem::create_directories(config.path() + "tavola");
        text::writeFile(config.path() + "tavola/dbconfig.txt", "Database=/mine.fdb\n");
        // Once the user's "tavola/dbconfig.txt" exists, it wins over the application folder's
        // file, and the note gives its full path.
        TSimpleDataMod own(app.path(), {}, nullptr);
        EXPECT_EQ(own.SQLConnection1.params().lines(),
                  std::vector<std::string>{"Database=/mine.fdb"});
        EXPECT_EQ(own.connectionSettingsNote(),
                  "（連線設定取自 " + config.path() + "tavola/dbconfig.txt）");
    }
    // A folder this user cannot write (here: one that is not there).
    EXPECT_EQ(platform::settingsFolder("/no/such/folder/"), config.path() + "tavola/");
    EXPECT_EQ(platform::settingsFolder(app.path()), app.path());
    // The dialogs' last folder kept there survives a restart; a folder since
    // removed is forgotten; a settings file that cannot be written says so.
    std::string kept = platform::settingsFolder("/no/such/folder/") + "Tavola.ini";
    TempFolder chosen;
    // RecentFolder stores the folder of the remembered file in the ini file without a trailing
    // slash, hence the added "/". A fresh object reads it back, as it would after a restart.
    platform::RecentFolder(kept).remember(chosen.path() + "商品資料.xlsx");
    EXPECT_EQ(platform::RecentFolder(kept).folder() + "/", chosen.path());
    // Remembering a file whose folder does not exist clears the stored folder instead of keeping
    // the previous one.
    platform::RecentFolder(kept).remember("/no/such/place/x.xlsx");
    EXPECT_EQ(platform::RecentFolder(kept).folder(), "");
    // This ini path lies in a missing folder, so remember throws a runtime_error whose message
    // starts with the "cannot write settings file" text and the path. The object still answers
    // folder() with the value for this run.
    platform::RecentFolder unwritable("/no/such/folder/Tavola.ini");
    try {
        unwritable.remember(chosen.path() + "x.xlsx");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("無法寫入設定檔 /no/such/folder/Tavola.ini：", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(unwritable.folder() + "/", chosen.path()) << "still kept for this run";
    // The saved XDG_CONFIG_HOME is restored, or removed if it was unset, so later tests see the
    // real settings folder.
    if (saved.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Language tables load only when their folders exist. With no "lang_src", both record sets stay
// inactive. An empty "lang_src" makes CDS_LANG_SRC active with four fields and no rows; for
// example, the third field, COMPONENT_CAPTION, has size 100.
TEST(DataModuleCreate, LanguageTables) {
    TempFolder app;
    {
        TSimpleDataMod m(app.path(), {}, nullptr);
        EXPECT_FALSE(m.CDS_LANG_SRC.active());
        EXPECT_FALSE(m.CDS_LANG.active());
    }
    std::filesystem::create_directory(app.path() + "lang_src");
    TSimpleDataMod m(app.path(), {}, nullptr);
    ASSERT_TRUE(m.CDS_LANG_SRC.active());
    EXPECT_EQ(m.CDS_LANG_SRC.rowCount(), 0u);
    ASSERT_EQ(m.CDS_LANG_SRC.fieldCount(), 4u);
    EXPECT_EQ(m.CDS_LANG_SRC.fields()[2].name, "COMPONENT_CAPTION");
    EXPECT_EQ(m.CDS_LANG_SRC.fields()[2].size, 100);

    // A saved table is loaded back from its XML file.
    m.CDS_LANG_SRC.appendRow({std::string("FormTavola"), std::string("SpeedButton1"),
                              std::string("所有資料"), db::Value{}});
    // The source table is saved as "lang/lang_zhcn.xml" and a new module is built, which shows
    // that CDS_LANG is filled from the XML file in the "lang" folder.
    std::filesystem::create_directory(app.path() + "lang");
    m.CDS_LANG_SRC.saveToFile(app.path() + "lang/lang_zhcn.xml");
    TSimpleDataMod again(app.path(), {}, nullptr);
    ASSERT_TRUE(again.CDS_LANG.active());
    EXPECT_EQ(again.CDS_LANG.asString("COMPONENT_CAPTION"), "所有資料");
}

// A language table that cannot be loaded (damaged, or too large to be one) is
// a warning, and the rest of the creation goes on: the connection parameters
// are still read, and the program runs (nothing in it reads the tables).
TEST(DataModuleCreate, ALanguageTableThatCannotBeLoadedIsAWarningAndTheRestGoesOn) {
    // Each case starts from an empty "lang_zhtw.xml". It then either writes a truncated DATAPACKET
    // or grows the file to 300 MB (300 << 20 bytes) with resize_file, which passes the 16 MB limit
    // named in the expected message.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> write;
        std::string message;
    } cases[] = {
        {"damaged",
         [](const std::string& f) { text::writeFile(f, "<DATAPACKET Version=\"2.0\"><METADATA>"); },
         "RecordSetError error raised, with message : 檔案 \"{file}\" 不是可讀取的資料集："},
        {"oversized", [](const std::string& f) { std::filesystem::resize_file(f, 300 << 20); },
         "語言表 {file} 有 300 MB，超過 16 MB 的上限，未載入"},
    };
    for (const auto& c : cases) {
        TempFolder app;
        std::filesystem::create_directory(app.path() + "lang_src");
        std::string file = app.path() + "lang_src/lang_zhtw.xml";
        text::writeFile(file, "");
        c.write(file);
        app.write("dbconfig.txt", "Database=/data/x.fdb\r\n");
        ScriptedPrompts prompts;
        TSimpleDataMod m(app.path(), {}, &prompts);
        // A table that cannot be loaded gives exactly one startup warning and no startup error.
        // The warning is shown once through prompts with kind "warning", CDS_LANG_SRC stays
        // inactive, and the config file is still read.
        EXPECT_TRUE(m.startupErrors().empty()) << c.what;
        ASSERT_EQ(m.startupWarnings().size(), 1u) << c.what;
        std::string expected = c.message;
        // "{file}" is six characters, and the full path of the table replaces it, so the expected
        // text is a prefix of the real warning, which may add detail after it.
        expected.replace(expected.find("{file}"), 6, file);
        EXPECT_EQ(m.startupWarnings()[0].rfind(expected, 0), 0u) << m.startupWarnings()[0];
        ASSERT_EQ(prompts.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompts.shown[0].kind, "warning") << c.what;
        EXPECT_EQ(prompts.shown[0].text, m.startupWarnings()[0]);
        EXPECT_FALSE(m.CDS_LANG_SRC.active()) << c.what;
        EXPECT_EQ(m.SQLConnection1.params().lines(),
                  std::vector<std::string>{"Database=/data/x.fdb"});
    }
}

// The file and the line are named when "dbconfig.txt" cannot open a connection.
TEST(DataModuleCreate, ABadConfigFileNamesItselfAndTheLine) {
    struct Case {
        std::string config, message;
    } cases[] = {
        {"user_name=SYSDBA\r\n",
         "\"%dbconfig.txt\" 沒有指定資料庫（Database=主機:路徑 或 檔案路徑）"},
        {"Database=\r\n", "\"%dbconfig.txt\" 沒有指定資料庫（Database=主機:路徑 或 檔案路徑）"},
        {"Database=/x.fdb\r\nuser_name=SYSDBA\r\nisolationlevel=ReadUncommitted\r\n",
         "\"%dbconfig.txt\" 第 3 行：isolationlevel 的值 \"ReadUncommitted\" 無法辨識（可用 "
         "ReadCommitted、RepeatableRead、Serializable）"},
    };
    for (const auto& c : cases) {
        TempFolder app;
        app.write("dbconfig.txt", c.config);
        TSimpleDataMod m(app.path(), {}, nullptr);
        std::string want = c.message;
        // '%' stands for the application folder: "/tmp/a/" turns it into
        // "\"/tmp/a/dbconfig.txt\"".
        want.replace(want.find('%'), 1, app.path());
        try {
            m.SQLConnection1.open();
            ADD_FAILURE() << c.config;
        } catch (const db::DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), want);
        }
    }
}

// Only a first argument of exactly "u" or "U" turns on upgrade mode. A "u" in second place, or the
// longer "uu", does not.
TEST(DataModuleCreate, UpgradeModeIsTheFirstArgumentU) {
    TempFolder app;
    struct {
        std::vector<std::string> args;
        bool upgrade;
    } cases[] = {{{}, false}, {{"u"}, true}, {{"U"}, true}, {{"x", "u"}, false}, {{"uu"}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TSimpleDataMod(app.path(), c.args, nullptr).upgradeMode(), c.upgrade);
}

// The fixture gives each module a config written into the test database's folder from configText,
// and prompts records anything that is shown.
class ConnectedModule : public ::testing::Test {
  protected:
    TestDatabase database;
    ScriptedPrompts prompts;
    std::unique_ptr<TSimpleDataMod> module(std::vector<std::string> args = {}) {
        database.folder();
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
        return std::make_unique<TSimpleDataMod>(database.folder(), args, &prompts);
    }
    // Adds a PARAM_DEFINE row. A null value leaves PARAM_VALUE null, so that a null row can be
    // told apart from a missing one.
    void param(const std::string& id, const char* value) {
        if (value)
            database.exec("insert into PARAM_DEFINE (PARAM_ID, PARAM_VALUE) values ('" + id +
                          "', '" + value + "')");
        else
            database.exec("insert into PARAM_DEFINE (PARAM_ID) values ('" + id + "')");
    }
};

// Conversion of price_dot: "3" gives 3 and "#,##0.000", while "0" and non-numeric "abc" both give
// 0 and "#,##0". "6" and "-1" keep their number but leave the format empty. cost_dot "2" gives
// "#,##0.00", and a non-numeric in_tax gives 0.05.
TEST_F(ConnectedModule, SettingsConversionsAndFormats) {
    struct Case {
        const char* price_dot;
        std::string priceFormat;
        int priceDot;
    } cases[] = {{"3", "#,##0.000", 3},
                 {"abc", "#,##0", 0},
                 {"6", "", 6},
                 {"-1", "", -1},
                 {"0", "#,##0", 0}};
    for (const auto& c : cases) {
        // PARAM_DEFINE is emptied each round because the test database keeps its rows from one
        // case to the next.
        database.exec("delete from PARAM_DEFINE");
        param("price_dot", c.price_dot);
        param("cost_dot", "2");
        param("in_tax", "abc");
        param("corp_email", "owner@example.com");
        auto m = module();
        // The first statement opens the connection, whose handler reads the
        // settings through the same shared statement object.
        EXPECT_EQ(m->LoadParam("cost_dot"), "2");
        // The settings fields are checked only after LoadParam, because they are filled when that
        // first statement opens the connection.
        EXPECT_EQ(m->settings.price_dot, c.priceDot) << c.price_dot;
        EXPECT_EQ(m->settings.PriceFormat, c.priceFormat) << c.price_dot;
        EXPECT_EQ(m->settings.CostFormat, "#,##0.00");
        EXPECT_EQ(m->settings.AccountAmountFormat, "#,##0");
        EXPECT_EQ(m->settings.MoneyFormat, "#,##0.00");
        EXPECT_DOUBLE_EQ(m->settings.in_tax, 0.05);
        EXPECT_DOUBLE_EQ(m->settings.Rate_of_Point, 1);
        EXPECT_EQ(m->wuid(), "owner@example.com");
    }
}

// A row with a null value and a row that is absent both give "", and wuid stays empty when there
// is no corp_email. A key that contains quotes matches nothing.
TEST_F(ConnectedModule, MissingOrNullParametersGiveEmptyText) {
    param("corp_tel", nullptr);
    auto m = module();
    EXPECT_EQ(m->LoadParam("corp_tel"), "");
    EXPECT_EQ(m->LoadParam("corp_email"), "");
    EXPECT_EQ(m->wuid(), "");
    EXPECT_EQ(m->LoadParam("x' or '1'='1"), "");
    // A 51-character key returns "" instead of raising an error.
    EXPECT_EQ(m->LoadParam(std::string(51, 'k')), ""); // longer than PARAM_ID: not found
}

// The cleanup deletes only rows whose FLAG_ID is 'EB' and whose MASTERBILLID has no CHGQTY_MASTER
// row. Here only EB:GONE goes: EB:M1 still has its master, and XX:GONE has another flag.
// LoadParam("x") is there only to open the connection.
TEST_F(ConnectedModule, CleanUpRemovesOrphanedEbRowsOnly) {
    database.exec("insert into CHGQTY_MASTER (MASTERBILLID) values ('M1')");
    database.exec("insert into PROD_CHGDATA (FLAG_ID, MASTERBILLID) values ('EB', 'M1')");
    database.exec("insert into PROD_CHGDATA (FLAG_ID, MASTERBILLID) values ('EB', 'GONE')");
    database.exec("insert into PROD_CHGDATA (FLAG_ID, MASTERBILLID) values ('XX', 'GONE')");
    auto m = module();
    m->LoadParam("x");
    EXPECT_EQ(database.scalar("select list(FLAG_ID || ':' || MASTERBILLID, ',') from "
                              "(select * from PROD_CHGDATA order by FLAG_ID, MASTERBILLID)"),
              "EB:M1,XX:GONE");
}

// With PROD_CHGDATA dropped, the settings are still read, so wuid is set, but the cleanup fails
// and the opening statement throws. The connection stays open, and a later LoadParam works.
TEST_F(ConnectedModule, MissingCleanUpTableFailsTheFirstStatementAfterTheSettings) {
    param("corp_email", "owner@example.com");
    database.exec("drop table PROD_CHGDATA");
    auto m = module();
    EXPECT_THROW(m->LoadParam("x"), db::DatabaseError);
    EXPECT_TRUE(m->SQLConnection1.connected());
    EXPECT_EQ(m->wuid(), "owner@example.com");
    EXPECT_EQ(m->LoadParam("corp_email"), "owner@example.com"); // connection stays usable
}

// CDS_Query copies the fields and rows of a result into the target. An empty result still makes
// the target active with the result's two fields. A missing table throws DatabaseError and shows
// no prompt.
TEST_F(ConnectedModule, CdsQueryCopiesFieldsAndRows) {
    auto m = module();
    dataset::RecordSet target;
    m->CDS_Query(target, "select PROD_ID, SALE_PRICE from PRODUCT");
    EXPECT_TRUE(target.active());
    EXPECT_EQ(target.rowCount(), 0u);
    ASSERT_EQ(target.fieldCount(), 2u);
    EXPECT_EQ(target.fields()[1].name, "SALE_PRICE");

    database.exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具')");
    m->CDS_Query(target, "select * from PROD_ITEM");
    EXPECT_EQ(target.rowCount(), 1u);
    EXPECT_EQ(target.asString("PD_ITEMNAME"), "文具");
    EXPECT_THROW(m->CDS_Query(target, "select * from NOPE"), db::DatabaseError);
    EXPECT_TRUE(prompts.shown.empty());
    // Its own record set as the target keeps the rows it just read.
    m->CDS_Query(m->ClientDataSet1, "select * from PROD_ITEM");
    EXPECT_EQ(m->ClientDataSet1.rowCount(), 1u);
    EXPECT_TRUE(prompts.shown.empty());
}

// The last IPv4 address the resolver lists for this host, as the system's
// own resolver tool lists them.
TEST(LocalIP, IsTheLastAddressOfTheHostsName) {
    // Only lines that contain "STREAM" are kept, and each match overwrites expected, so the last
    // address listed remains. The test stops if the host name does not resolve at all.
    char host[64] = {0};
    ASSERT_EQ(gethostname(host, 63), 0);
    std::string expected;
    std::string cmd = std::string("getent ahostsv4 '") + host + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (std::strstr(line, "STREAM"))
                expected = std::string(line, std::strcspn(line, " \t"));
        pclose(p);
    }
    ASSERT_FALSE(expected.empty()) << "the host's name does not resolve here";
    EXPECT_EQ(TSimpleDataMod::LocalIP(), expected);
}
