// Two clerks saving at the same time, embedded (two connections of one
// process) and over the loopback server (also two batch tools at once),
// under every isolation the connection settings allow: neither save fails,
// every product is saved once, and the end state is what the two saves give
// one after the other.

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "exchange/FullModeSave.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "services/Numbers.h"
#include "support/Process.h"
#include "support/TestDatabase.h"

using namespace std::chrono_literals;

namespace {

struct Setting {
    const char* backend;
    const char* isolation;
};

void PrintTo(const Setting& s, std::ostream* os) {
    *os << s.backend << ", " << s.isolation;
}

std::string nameOf(const ::testing::TestParamInfo<Setting>& info) {
    return std::string(info.param.backend) + "_" + info.param.isolation;
}

class TwoClerks : public ::testing::TestWithParam<Setting> {
  protected:
    std::optional<testdata::TestDatabase> database;

    void SetUp() override {
        if (server() && testdata::serverPassword().empty())
            GTEST_SKIP() << "no loopback server (TAVOLA_TEST_SERVER_PASSWORD)";
        database.emplace(testdata::Schema::Upgraded, access());
        exec("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME) values ('01', '文具用品')");
        exec("insert into SUPPLIER (CORP_ID, CORP_NAME) values ('S1', '供應商')");
    }
    bool server() const { return std::string(GetParam().backend) == "server"; }
    testdata::Access access(bool wait = true) const {
        return {server(), GetParam().isolation, wait};
    }
    void connect(db::Connection& c, bool wait = true) const {
        c.params() = database->params(access(wait));
    }
    void exec(const std::string& sql) { database->exec(sql); }
    std::string scalar(const std::string& sql) { return database->scalar(sql); }

    // A list of new products in category 01, named as the workbook had them
    // (not the category's name, so that the refresh has rows to write).
    static dataset::RecordSet newList(const std::vector<std::string>& ids) {
        dataset::RecordSet list;
        list.setFields(exchange::productListFields());
        list.createDataSet();
        for (const auto& id : ids) {
            std::vector<db::Value> row(list.fieldCount());
            row[list.fieldIndex("PROD_ID")] = id;
            row[list.fieldIndex("PROD_NAME")] = "新品 " + id;
            row[list.fieldIndex("PD_ITEMID")] = std::string("01");
            row[list.fieldIndex("PD_ITEMNAME")] = std::string("舊名");
            row[list.fieldIndex("ORIGINAL_PRICE")] = 0.0;
            row[list.fieldIndex("WUID")] = std::string("w");
            list.appendRow(std::move(row));
        }
        return list;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Settings, TwoClerks,
    ::testing::Values(Setting{"embedded", "ReadCommitted"}, Setting{"embedded", "RepeatableRead"},
                      Setting{"embedded", "Serializable"}, Setting{"server", "ReadCommitted"},
                      Setting{"server", "RepeatableRead"}, Setting{"server", "Serializable"}),
    nameOf);

} // namespace

// The other clerk has inserted D1 and not yet committed: the save waits for
// that clerk, then counts D1 as on file, as its look-up would a moment later.
TEST_P(TwoClerks, AProductTheOtherClerkSavesMeanwhileCountsAsOnFile) {
    db::Connection other;
    connect(other);
    other.startTransaction();
    db::Query ins(&other);
    ins.setSql("insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('D1', '別人的', 'other')");
    ins.exec();

    db::Connection mine;
    connect(mine);
    dataset::RecordSet list = newList({"N1", "D1", "N2"});
    exchange::SaveResult r;
    auto save = std::async(std::launch::async,
                           [&] { exchange::saveNewProducts(list, mine, "me", "owner", r); });
    EXPECT_EQ(save.wait_for(500ms), std::future_status::timeout) << "the save did not wait";
    other.commit();
    save.get();
    EXPECT_EQ(r.saved, 2u);
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_FALSE(r.failedRow.has_value());
    EXPECT_EQ(r.refreshWarning, "");
    EXPECT_EQ(scalar("select WUID from PRODUCT where PROD_ID = 'D1'"), "other");
    EXPECT_EQ(scalar("select count(*) from PRODUCT2 where PROD_ID in ('N1', 'N2', 'D1')"), "2");
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PD_ITEMNAME is distinct from '文具用品'"
                     " and PD_ITEMID = '01'"),
              "0");
}

// Another clerk's uncommitted change holds a row the closing refresh must
// write: waiting on locks, the refresh runs once that clerk commits; without
// waiting, it gives up after a few tries with a warning, and the products
// stay saved. (Serializable without waiting: the other clerk holds the whole
// table, and the save cannot start, as the setting asks.)
TEST_P(TwoClerks, TheClosingRefreshWaitsForTheOtherClerkOrEndsInAWarning) {
    exec("insert into PRODUCT (PROD_ID, PD_ITEMID, PD_ITEMNAME, WUID) values ('H1', '01', 'x', "
         "'w')");
    bool tableLocks = std::string(GetParam().isolation) == "Serializable";
    for (bool wait : {true, false}) {
        if (!wait && tableLocks)
            continue;
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        exec("update PRODUCT set PD_ITEMNAME = 'x' where PROD_ID = 'H1'");
        db::Connection other;
        connect(other);
        other.startTransaction();
        db::Query hold(&other);
        hold.setSql("update PRODUCT set PROD_NAME = '改' where PROD_ID = 'H1'");
        hold.exec();

        db::Connection mine;
        connect(mine, wait);
        std::string id = wait ? "W1" : "W2";
        dataset::RecordSet list = newList({id});
        exchange::SaveResult r;
        auto save = std::async(std::launch::async,
                               [&] { exchange::saveNewProducts(list, mine, "me", "owner", r); });
        if (wait)
            EXPECT_EQ(save.wait_for(500ms), std::future_status::timeout);
        else
            save.wait();
        other.commit();
        save.get();
        EXPECT_EQ(r.saved, 1u);
        EXPECT_EQ(scalar("select count(*) from PRODUCT2 where PROD_ID = '" + id + "'"), "1");
        if (wait) {
            EXPECT_EQ(r.refreshWarning, "");
            EXPECT_EQ(scalar("select PD_ITEMNAME from PRODUCT where PROD_ID = 'H1'"), "文具用品");
        } else {
            EXPECT_EQ(
                r.refreshWarning.rfind("分類與廠商名稱這次沒有更新：另一位使用者正在存檔商品（", 0),
                0u)
                << r.refreshWarning;
        }
    }
}

// Full mode: the other clerk has changed U1 and not committed; the upsert of
// U1 waits, then writes over it (the last writer wins) instead of failing.
TEST_P(TwoClerks, FullModeWritesAfterTheOtherClerkAndTheLastWriterWins) {
    exec("insert into PRODUCT (PROD_ID, PROD_NAME, SALE_PRICE, WUID) values ('U1', '原', 1, 'w')");
    exec("insert into PRODUCT2 (PROD_ID, FIRST_COST, STD_COST) values ('U1', 1, 1)");
    db::Connection other;
    connect(other);
    other.startTransaction();
    db::Query hold(&other);
    hold.setSql("update PRODUCT set SALE_PRICE = 2, PROD_NAME = '別人的' where PROD_ID = 'U1'");
    hold.exec();

    std::vector<std::string> row(24);
    row[0] = "01";
    row[2] = "U1";
    row[3] = "我的";
    row[7] = "100";
    workbook::Grid grid = workbook::Grid::fromRows({row});
    db::Connection mine;
    connect(mine);
    exchange::UpsertResult r;
    auto save =
        std::async(std::launch::async, [&] { exchange::upsertFullMode(grid, mine, "owner", r); });
    EXPECT_EQ(save.wait_for(500ms), std::future_status::timeout) << "the upsert did not wait";
    other.commit();
    save.get();
    EXPECT_TRUE(r.failed.empty()) << (r.failed.empty() ? "" : r.failed[0].reason);
    EXPECT_EQ(r.updated, 1u);
    EXPECT_EQ(scalar("select PROD_NAME from PRODUCT where PROD_ID = 'U1'"), "我的");
    EXPECT_EQ(scalar("select count(*) from PROD_PRICE where PROD_ID = 'U1'"), "7");
}

namespace {

// The two batch tools of two clerks, each with its workbook, started at once.
std::pair<testdata::Finished, testdata::Finished>
importTogether(const std::string& home, const std::string& a, const std::string& b) {
    std::vector<std::string> env = {"TAVOLA_HOME=" + home};
    auto first = std::async(std::launch::async, [&] {
        return testdata::runMeasured({TAVOLA_BATCH, "import", a}, env);
    });
    auto second = std::async(std::launch::async, [&] {
        return testdata::runMeasured({TAVOLA_BATCH, "import", b}, env);
    });
    return {first.get(), second.get()};
}

std::string csvRows(int from, int to, const std::function<std::string(int)>& row) {
    std::string t;
    for (int i = from; i < to; ++i)
        t += row(i);
    return t;
}

} // namespace

// Two imports of workbooks that overlap by half, normal mode and full mode.
// (Two programs cannot share an embedded database: over the server only.)
TEST_P(TwoClerks, TwoBatchImportsOfOverlappingWorkbooksBothSucceed) {
    if (!server())
        GTEST_SKIP() << "two programs share a database through a server";
    std::string home = database->folder();
    text::writeFile(home + "dbconfig.txt", database->configText());
    exec("insert into PARAM_DEFINE (PARAM_ID, PARAM_VALUE) values ('corp_email', 'clerk@x')");

    // More than a commit group each; under Serializable the two saves take
    // turns on whole tables (a deadlock among them is found after the
    // server's ten-second timeout), so smaller there.
    const int n = std::string(GetParam().isolation) == "Serializable" ? 2200 : 6000;
    auto normal = [](int i) {
        return "N" + std::to_string(100000 + i) +
               ",,名稱,,,,,01,舊名,,,S1,舊廠商,,,,,,,,,,,12.5,,,,,,,,,,w\n";
    };
    text::writeFile(home + "a.csv", "商品編號,商品條碼\n" + csvRows(0, n, normal));
    text::writeFile(home + "b.csv", "商品編號,商品條碼\n" + csvRows(n / 2, n + n / 2, normal));
    auto [a, b] = importTogether(home, home + "a.csv", home + "b.csv");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    std::string all = std::to_string(n + n / 2);
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PROD_ID starting with 'N'"), all);
    EXPECT_EQ(scalar("select count(*) from PRODUCT2 where PROD_ID starting with 'N'"), all);
    EXPECT_EQ(scalar("select count(*) from PROD_PRICE where PROD_ID starting with 'N'"), all);
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PROD_ID starting with 'N' and "
                     "(PD_ITEMNAME is distinct from '文具用品' or SUPP_CORP_NAME is distinct from "
                     "'供應商')"),
              "0");

    // Full mode: each clerk's prices; the products both hold end with one
    // clerk's values whole (prices and levels agree).
    text::writeFile(home + "lumara.txt", "shop01\n");
    auto full = [](const std::string& price) {
        return [price](int i) {
            return "01,文具,F" + std::to_string(100000 + i) + ",品名,,,," + price +
                   ",,,,,,,,,,,,,,,,\n";
        };
    };
    text::writeFile(home + "fa.csv", csvRows(0, n, full("100")));
    text::writeFile(home + "fb.csv", csvRows(n / 2, n + n / 2, full("200")));
    auto [fa, fb] = importTogether(home, home + "fa.csv", home + "fb.csv");
    EXPECT_EQ(fa.status, 0) << fa.err;
    EXPECT_EQ(fb.status, 0) << fb.err;
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PROD_ID starting with 'F'"), all);
    EXPECT_EQ(scalar("select count(*) from PROD_PRICE where PROD_ID starting with 'F'"),
              std::to_string(7 * (n + n / 2)));
    EXPECT_EQ(scalar("select count(*) from PRODUCT p where PROD_ID starting with 'F' and exists "
                     "(select 1 from PROD_PRICE r where r.PROD_ID = p.PROD_ID and "
                     "r.DEFINE_PRICE <> p.SALE_PRICE and r.PRICE_NO = 0)"),
              "0");
    EXPECT_EQ(scalar("select count(*) from PRODUCT where PROD_ID starting with 'F' and "
                     "PD_ITEMNAME is distinct from '文具用品'"),
              "0");
}

// Two callers asking for the first number of a new day at the same moment,
// 200 days over: the numbers are distinct and contiguous, whatever isolation
// the connection's settings give (the number's own transaction is read
// committed).
TEST_P(TwoClerks, BillNumbersOfANewDayAreDistinctAndContiguous) {
    constexpr int kDays = 200;
    auto day = [](int d) {
        char b[16];
        std::snprintf(b, sizeof b, "2031/%02d/%02d", 1 + d / 28, 1 + d % 28);
        return std::string(b);
    };
    std::barrier start(2);
    std::vector<std::string> got[2];
    auto take = [&](int who) {
        db::Connection c;
        connect(c);
        for (int d = 0; d < kDays; ++d) {
            start.arrive_and_wait();
            got[who].push_back(services::GetMaxBillID(c, "SO_NUM", day(d), "T"));
        }
    };
    std::thread a(take, 0), b(take, 1);
    a.join();
    b.join();
    for (int d = 0; d < kDays; ++d) {
        std::set<std::string> both = {got[0][std::size_t(d)], got[1][std::size_t(d)]};
        std::string prefix = "T" + day(d).substr(0, 4) + day(d).substr(5, 2) + day(d).substr(8, 2);
        EXPECT_EQ(both, (std::set<std::string>{prefix + "0001", prefix + "0002"})) << d;
    }
    EXPECT_EQ(scalar("select count(*) from SO_NUM where LAST_ID = 3"), std::to_string(kDays));
}
