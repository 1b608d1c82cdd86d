// Runs over a Firebird server on loopback. The test script starts the server
// and passes its SYSDBA password in TAVOLA_TEST_SERVER_PASSWORD; without it
// the server cases are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "datamodule/TSimpleDataMod.h"
#include "platform/text/Text.h"
#include "schema/Upgrade.h"
#include "support/TestDatabase.h"

// Fixture that skips every case unless the loopback password is set, and otherwise gives each case
// its own copy of the upgraded database, reached through the server.
class ServerTest : public ::testing::Test {
  protected:
    testdata::TempFolder folder;
    std::string database;

    void SetUp() override {
        if (testdata::serverPassword().empty())
            GTEST_SKIP() << "no loopback server (TAVOLA_TEST_SERVER_PASSWORD)";
        // The server runs as its own user: the folder and the file are open to it.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        // The database name carries the "localhost:" prefix, so every connection goes through the
        // server process rather than opening the file directly; that is why the server's user
        // needs access to the folder.
        testdata::copyDatabase(testdata::Schema::Upgraded, folder.path() + "server.fdb");
        database = "localhost:" + folder.path() + "server.fdb";
    }

    // Only the password varies, so the wrong-password case reuses the same database; the other
    // lines fix UTF8, dialect 3 and read-committed isolation that waits on locks.
    db::ConnectionParams params(const std::string& password) const {
        db::ConnectionParams p;
        p.setLines({"Database=" + database, "user_name=SYSDBA", "password=" + password,
                    "servercharset=UTF8", "sqldialect=3", "isolationlevel=ReadCommitted",
                    "waitonlocks=True"});
        return p;
    }

    // Joins the same lines with CRLF, which is the form written to dbconfig.txt for the data
    // module to read.
    std::string configText(const std::string& password) const {
        std::string t;
        db::ConnectionParams p = params(password);
        for (const auto& l : p.lines())
            t += l + "\r\n";
        return t;
    }
};

// The setting is inserted over a separate connection that closes at the end of the block, so the
// data module can only find it by reading the database itself.
TEST_F(ServerTest, DataModuleConnectsLoadsSettingsAndSavesQuotedKeys) {
    {
        db::Connection c;
        c.params() = params(testdata::serverPassword());
        db::Query q(&c);
        q.setSql("insert into PARAM_DEFINE (PARAM_ID, PARAM_VALUE) values ('corp_email', :V)");
        q.setString("V", "server@example.com");
        q.exec();
    }
    folder.write("dbconfig.txt", configText(testdata::serverPassword()));
    TSimpleDataMod m(folder.path(), {}, nullptr);
    EXPECT_EQ(m.LoadParam("corp_email"), "server@example.com"); // connects and loads the settings
    db::Query ins(&m.SQLConnection1);
    ins.setSql("insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values (:ID, :NAME, :WUID)");
    // A quote in the key and a non-ASCII name check that bound parameters and the UTF8 charset
    // carry both unchanged.
    ins.setString("ID", "A'001");
    ins.setString("NAME", "伺服器商品");
    ins.setString("WUID", m.wuid());
    ins.exec();
    // The expected wuid is the corp_email value inserted above.
    EXPECT_EQ(m.wuid(), "server@example.com");

    // Reading back over a fresh connection shows that the module's insert was committed, not
    // merely visible inside its own connection.
    db::Connection other;
    other.params() = params(testdata::serverPassword());
    db::Query q(&other);
    q.setSql("select PROD_NAME, WUID from PRODUCT where PROD_ID = :ID");
    q.setString("ID", "A'001");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.asString("PROD_NAME"), "伺服器商品");
    EXPECT_EQ(q.asString("WUID"), "server@example.com");
}

TEST_F(ServerTest, UpgradesABaseDatabaseAndThenFindsItUpToDate) {
    // Replaces the fixture's upgraded copy with the base schema before any connection opens it.
    testdata::copyDatabase(testdata::Schema::Base, folder.path() + "server.fdb");
    auto first = schema::upgradeDatabase(params(testdata::serverPassword()));
    EXPECT_EQ(first.tablesCreated.size(), 76u);
    EXPECT_TRUE(first.adderFailures.empty());
    // Only after this second run is the third expected to report nothing to do.
    schema::upgradeDatabase(params(testdata::serverPassword())); // the late invoice amounts
    auto upToDate = schema::upgradeDatabase(params(testdata::serverPassword()));
    EXPECT_TRUE(upToDate.tablesCreated.empty());
    EXPECT_TRUE(upToDate.columnsAdded.empty());
    EXPECT_TRUE(upToDate.seedRows.empty());
}

TEST_F(ServerTest, WrongPasswordGivesFirebirdsMessage) {
    db::Connection c;
    c.params() = params("not-the-password");
    try {
        c.open();
        FAIL();
    } catch (const db::DatabaseError& e) {
        // SQLSTATE class 28 is the standard class for an invalid authorization; the message text
        // itself comes from the server.
        EXPECT_EQ(e.sqlState(), "28000");
        EXPECT_NE(std::string(e.what()).find("Your user name and password are not defined"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(c.connected());
}

// A plain test, not the fixture, so it runs even when no server password is given; the host/port
// form points at a port with no listener.
TEST(ServerDown, GivesTheNetworkErrorAndStaysClosed) {
    db::Connection c;
    // Nothing listens on this loopback port.
    c.params().setLines(
        {"Database=localhost/3999:/nowhere/x.fdb", "user_name=SYSDBA", "password=x"});
    try {
        c.open();
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.gdsCode(), 335544721);
        EXPECT_NE(std::string(e.what()).find("Unable to complete network request"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(c.connected());
}
