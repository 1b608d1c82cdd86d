/*
 * Tests the identifier checks, the rounding and the parameter splitting on their own, then runs
 * the data module's services against a test database: bill numbers, sale, purchase, cost and till
 * prices, item prices, name lookups, permissions and the shared data sets. ServicesTest writes the
 * database's config to dbconfig.txt and builds the module with scripted prompts, so messages meant
 * for the user are recorded in prompts.shown. Each price service returns an XML packet; packet()
 * checks it with a strict parser, loads it into a record set and expects one row, and num() reads
 * a double from it. PriceTest adds one product and two customers on top.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "datamodule/TSimpleDataMod.h"
#include "platform/text/Text.h"
#include "services/IdentifierChecks.h"
#include "services/Numbers.h"
#include "support/ScriptedPrompts.h"
#include "support/StrictXml.h"
#include "support/TestDatabase.h"

using namespace services;

// Each case pairs an input with CheckBANO's expected answer. Seven digits, a letter, a trailing
// space, all zeros and a full-width first digit must all fail, and the empty string fails too.
TEST(IdentifierChecks, BusinessNumbers) {
    struct {
        const char* in;
        bool ok;
    } cases[] = {{"10000009", true},  {"12345675", true},  {"12345670", false},
                 {"00000000", false}, {"1234567", false},  {"1234567A", false},
                 {"", false},         {"1234567 ", false}, {"１2345675", false},
                 {"04595257", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckBANO(c.in), c.ok) << c.in;
}

// Unlike CheckBANO, CheckRocID accepts a lowercase first letter and the empty string. A changed
// last digit, two letters, a wrong length or a full-width letter fail.
TEST(IdentifierChecks, IdentityNumbers) {
    struct {
        const char* in;
        bool ok;
    } cases[] = {{"A123456789", true},  {"a123456789", true},   {"A123456788", false},
                 {"1234567890", false}, {"AB12345678", false},  {"", true},
                 {"A12345678", false},  {"A1234567890", false}, {"Ａ123456789", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckRocID(c.in), c.ok) << c.in;
}

// InvoiceNumCheck wants two uppercase letters followed by eight ASCII digits. Lowercase letters
// fail here, unlike in CheckRocID, and the empty string passes.
TEST(IdentifierChecks, InvoiceNumbers) {
    struct {
        const char* in;
        bool ok;
    } cases[] = {{"AB12345678", true},  {"ab12345678", false},  {"A112345678", false},
                 {"AB1234567", false},  {"AB123456789", false}, {"", true},
                 {"AB1234567８", false}};
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceNumCheck(c.in), c.ok) << c.in;
}

// Each row gives a value, the decimals to keep and the expected result. The expectations match
// adding 0.00001 before rounding half away from zero. For example, -12.5 becomes -12.49999 and
// rounds to -12, 2.49999 becomes 2.5 and rounds to 3, and -0.00501 becomes -0.005 and rounds to
// -0.01. A negative decimal count returns the value unchanged. 1e70 + 0.00001 is the same double
// as 1e70.
TEST(Numbers, Rounding) {
    struct {
        double v;
        int dot;
        double out;
    } cases[] = {{0.125, 2, 0.13},
                 {1.005, 2, 1.01},
                 {2.675, 2, 2.68},
                 {-2.675, 2, -2.67},
                 {-12.5, 0, -12},
                 {12.5, 0, 13},
                 {99.5, 0, 100},
                 {7, 4, 7},
                 {3.14159, 5, 3.14159},
                 {2.5, -1, 2.5},
                 // Half away from zero on the decimal value, not on its binary form.
                 {2.49999, 0, 3},
                 {0.12499, 2, 0.13},
                 {1.4499, 3, 1.45},
                 {-0.00501, 2, -0.01},
                 // Integer digits and kept decimals of 15 and more: rounded too.
                 {10198788351.8866, 4, 10198788351.8866},
                 {12381565129871.469, 1, 12381565129871.5},
                 {4503599627370495.5, 0, 4503599627370496}, // a tie in binary: away from zero
                 {-12381565129871.03125, 4, -12381565129871.0312},
                 // Too large for fractional digits: the magnitude stays.
                 {1e70, 2, 1e70 + 0.00001},
                 {-3e20, 4, -3e20}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundNum(c.v, c.dot), c.out) << c.v << " at " << c.dot;
}

// Against an independent reference from 1e10 on: the C library's correctly
// rounded "%.nf" of the value plus 0.00001 (exact ties, which it breaks
// towards even, are left to the table above).
TEST(Numbers, RoundingOfLargeValuesAgreesWithTheirDecimalText) {
    // The fixed seed makes the 50000 draws the same on every run.
    std::mt19937_64 random(20261213);
    int compared = 0;
    for (int i = 0; i < 50000; ++i) {
        double magnitude = std::pow(10.0, 10 + int(random() % 6));
        // A mantissa from 1 to 10 times a power from 1e10 to 1e15, with a random sign, so every
        // value has at least eleven integer digits.
        double v = (1 + 9 * double(random() % 1000000007) / 1000000007.0) * magnitude *
                   (random() % 2 ? 1 : -1);
        int dot = int(random() % 5);
        double sum = v + 0.00001;
        char exact[128], rounded[64];
        // Forty extra digits give the decimal expansion of sum far beyond the kept decimals, which
        // is needed to spot exact ties.
        std::snprintf(exact, sizeof exact, "%.*f", dot + 40, sum);
        // rest holds the digits after the kept decimals. For example, with dot 2, "...12.345000"
        // gives rest "5000...".
        std::string rest = std::strchr(exact, '.') + 1 + dot;
        // Skips exact ties, where the first dropped digit is 5 and every later one is 0, because
        // printf breaks those towards even.
        if (rest.find_first_not_of('0', 1) == std::string::npos && rest[0] == '5')
            continue;
        std::snprintf(rounded, sizeof rounded, "%.*f", dot, sum);
        // RoundNum gets v itself, so this passes only if its result equals the correctly rounded
        // text of v plus 0.00001. ASSERT stops at the first disagreement and prints the exact
        // expansion.
        ASSERT_EQ(RoundNum(v, dot), std::strtod(rounded, nullptr)) << exact << " at " << dot;
        ++compared;
    }
    // Guards against the tie skipping or an early stop leaving too few comparisons to mean
    // anything.
    EXPECT_GT(compared, 45000);
}

// The expected lists show a split at every '&' that keeps empty pieces, a trailing one included,
// and one empty piece for empty input. dest starts with "old" to show the list is replaced rather
// than appended to.
TEST(Numbers, SplitParams) {
    struct {
        const char* in;
        std::vector<std::string> out;
    } cases[] = {{"a&b", {"a", "b"}},
                 {"a&&b", {"a", "", "b"}},
                 {"x=1&y=2&", {"x=1", "y=2", ""}},
                 {"", {""}}};
    for (const auto& c : cases) {
        std::vector<std::string> dest{"old"};
        SplitParams(c.in, &dest);
        EXPECT_EQ(dest, c.out) << c.in;
    }
    SplitParams("a&b", nullptr); // no list: nothing happens
}

class ServicesTest : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    testdata::ScriptedPrompts prompts;
    std::unique_ptr<TSimpleDataMod> m;
    void SetUp() override {
        text::writeFile(database.folder() + "dbconfig.txt", database.configText());
        // The module does not connect here: SharedDataSetsAreDefinedAndOpenAsDefined finds
        // SQLConnection1 still closed after construction.
        m = std::make_unique<TSimpleDataMod>(database.folder(), std::vector<std::string>{},
                                             &prompts);
    }
    void exec(const std::string& sql) { database.exec(sql); }
    // A packet read back by the record set's own loader, once a strict parser
    // has found it well-formed (the suite's other programs read it with one).
    static dataset::RecordSet packet(const std::string& xml) {
        // xmlFault returns an empty string for a well-formed packet; otherwise the packet is
        // printed with the failure.
        EXPECT_EQ(testdata::xmlFault(xml), "") << xml;
        dataset::RecordSet rs;
        rs.setXmlPacket(xml);
        // Every packet in these tests holds exactly one row, even when nothing was found.
        EXPECT_EQ(rs.rowCount(), 1u);
        return rs;
    }
    static double num(const dataset::RecordSet& rs, const char* f) {
        // std::get throws if the field is null or not a double, so callers check isNull first
        // wherever null is possible.
        return std::get<double>(rs.value(f));
    }
};

// Numbers are the prefix, the day without slashes and a counter of at least four digits, kept per
// BILL_DATE row in the named table. After the first call on a day, LAST_ID is 2, the next number
// to issue. A counter of 10000 simply grows past four digits, and a NULL LAST_ID starts again at
// 0001.
TEST_F(ServicesTest, BillNumbersByDay) {
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO201307230001");
    EXPECT_EQ(database.scalar("select LAST_ID || '|' || CHG_DATE from SO_NUM"), "2|2013/07/23");
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO201307230002");
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/24", "SO"), "SO201307240001");
    exec("update SO_NUM set LAST_ID = 10000 where BILL_DATE = '2013/07/23'");
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO2013072310000");
    exec("update SO_NUM set LAST_ID = NULL where BILL_DATE = '2013/07/24'");
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/24", "SO"), "SO201307240001");

    // Inside the caller's transaction the counter advances there.
    m->SQLConnection1.startTransaction();
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO2013072310001");
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO2013072310002");
    // The rollback undoes both increments, so the next number outside the transaction is 10001
    // again.
    m->SQLConnection1.rollback();
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013/07/23", "SO"), "SO2013072310001");

    // A table name with extra text, and a table that does not exist, both raise DatabaseError
    // instead of issuing a number.
    EXPECT_THROW(m->GetMaxBillID("SO_NUM; DROP TABLE PRODUCT", "2013/07/23", "SO"),
                 db::DatabaseError);
    EXPECT_THROW(m->GetMaxBillID("NO_SUCH_NUM", "2013/07/23", "SO"), db::DatabaseError);
    EXPECT_FALSE(m->SQLConnection1.inTransaction()); // the failed run was rolled back
    EXPECT_EQ(m->GetMaxBillID("SO_NUM", "2013'07", "X"), "X2013'070001"); // a day is data
}

// Each thread draws 500 numbers for the same day over its own connection through the free
// GetMaxBillID. A set of 1000 distinct values running from 0001 to 1000 shows no number was issued
// twice or skipped.
TEST_F(ServicesTest, TwoConnectionsNeverGetTheSameNumber) {
    std::vector<std::string> a, b;
    auto take = [&](std::vector<std::string>& out) {
        db::Connection c;
        c.params() = database.params();
        for (int i = 0; i < 500; ++i)
            out.push_back(GetMaxBillID(c, "SO_NUM", "2020/01/01", "T"));
    };
    std::thread t1(take, std::ref(a)), t2(take, std::ref(b));
    t1.join();
    t2.join();
    std::set<std::string> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 1000u);
    EXPECT_EQ(*all.begin(), "T202001010001");
    EXPECT_EQ(*all.rbegin(), "T202001011000");
}

// With price_dot 0, RoundPrice keeps no decimals, so 99.5 becomes 100. LoadParam("x") is called
// only so that the settings get loaded.
TEST_F(ServicesTest, RoundPriceUsesThePriceDecimals) {
    exec("insert into PARAM_DEFINE (PARAM_ID, PARAM_VALUE) values ('price_dot', '0')");
    m->LoadParam("x");
    EXPECT_DOUBLE_EQ(m->RoundPrice(99.5), 100);
    exec("update PARAM_DEFINE set PARAM_VALUE = '2'");
    // Closing first makes the second LoadParam run over a new connection, so the test can check
    // that the new two-decimal setting takes effect.
    m->SQLConnection1.close();
    m->LoadParam("x");
    EXPECT_DOUBLE_EQ(m->RoundPrice(2.675), 2.68);
}

class PriceTest : public ServicesTest {
  protected:
    // P1 can be found by its ID, its second ID or its barcode, and sells at 100. Its standard cost
    // is 40, its last cost 45, list 1 prices it at 95 and list 2 at 0. K1 uses history prices and
    // K2 does not.
    void SetUp() override {
        ServicesTest::SetUp();
        exec("insert into PRODUCT (PROD_ID, PROD_ID2, PROD_BARCODE, PD_CLASSID, SALE_PRICE, MS_YN, "
             "WUID) "
             "values ('P1', 'SECOND1', '4710001', 'C1', 100, 'N', 'w')");
        exec("insert into PRODUCT2 (PROD_ID, STD_COST, LAST_COST, NOW_QTY) values ('P1', 40, 45, "
             "7)");
        exec("insert into PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) values ('P1', 1, 95)");
        exec("insert into PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) values ('P1', 2, 0)");
        exec(
            "insert into CUSTOMER (CORP_ID, CORP_NAME, HISTPRICE_YN) values ('K1', '甲公司', 'Y')");
        exec(
            "insert into CUSTOMER (CORP_ID, CORP_NAME, HISTPRICE_YN) values ('K2', '乙公司', 'N')");
    }
    // Defaults to price list 1 and a fixed sale day, which the dated quotations and promotions
    // below are placed around.
    dataset::RecordSet sale(const char* corp, const char* code, int list = 1,
                            const char* day = "2024/05/10") {
        return packet(m->GetSalePrice(corp, code, list, day));
    }
};

TEST_F(PriceTest, SalePriceFromTheProductAndItsPacket) {
    // K9 is not a customer, so only the product's own prices apply; the product is found through
    // its second ID.
    auto p = sale("K9", "SECOND1");
    EXPECT_EQ(p.fieldCount(), 11u);
    EXPECT_EQ(p.fields()[0].name, "TEMPPRODID");
    EXPECT_EQ(p.fields()[0].kind, dataset::FieldKind::Text);
    EXPECT_EQ(p.fields()[0].size, 20);
    EXPECT_EQ(p.fields()[4].kind, dataset::FieldKind::Float);
    EXPECT_EQ(p.asString("PROD_ID"), "P1");
    EXPECT_EQ(p.asString("TEMPPRODID"), "SECOND1");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 95); // price list 1
    EXPECT_DOUBLE_EQ(num(p, "U_DIS"), 100);
    EXPECT_DOUBLE_EQ(num(p, "LAST_COST"), 40); // the standard cost
    EXPECT_DOUBLE_EQ(num(p, "NOW_QTY"), 7);
    EXPECT_EQ(p.asString("FR_YN"), "Y");
    EXPECT_EQ(p.asString("MS_YN"), "N");
    EXPECT_TRUE(p.isNull("MASTERBILLID"));
    EXPECT_TRUE(p.isNull("HISTPRICE_YN"));                           // no such customer
    // A list price of 0 and a missing list row both fall back to the product's sale price.
    EXPECT_DOUBLE_EQ(num(sale("K9", "P1", 2), "B_PRICE"), 100);      // list price 0: the sale price
    EXPECT_DOUBLE_EQ(num(sale("K9", "4710001", 5), "B_PRICE"), 100); // no list row

    exec("insert into PROD_PACK (PROD_ID, PACK_BARCODE, PACK_SALEPRICE, PACK_RATE) values ('P1', "
         "'BOX12', 1100, 12)");
    // A pack barcode resolves to its product and is priced at the pack's own sale price.
    auto pack = sale("K9", "BOX12");
    EXPECT_EQ(pack.asString("PROD_ID"), "P1");
    EXPECT_DOUBLE_EQ(num(pack, "B_PRICE"), 1100);
    EXPECT_DOUBLE_EQ(num(pack, "U_DIS"), 100);
}

TEST_F(PriceTest, EachRungWinsOverTheOnesBelow) {
    // Class discount over the list price.
    exec("insert into CUSTOMER_PDCLASS_DIS (CUST_CORP_ID, PD_CLASSID, PER_DIS) values ('K1', 'C1', "
         "90)");
    auto p = sale("K1", "P1");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 100);
    EXPECT_DOUBLE_EQ(num(p, "U_DIS"), 90);
    EXPECT_TRUE(p.isNull("MASTERBILLID"));
    // A class discount row with a null PER_DIS leaves the discount at 100.
    exec("insert into CUSTOMER_PDCLASS_DIS (CUST_CORP_ID, PD_CLASSID, PER_DIS) values ('K2', 'C1', "
         "NULL)");
    EXPECT_DOUBLE_EQ(num(sale("K2", "P1"), "U_DIS"), 100);

    // The last purchase sets the cost.
    exec("insert into PURCHASE_DETAIL (PROD_ID, BILL_DATE, V_PRICE, PACK_QTY) values ('P1', "
         "'2024/05/01', 120, 4)");
    exec("insert into PURCHASE_DETAIL (PROD_ID, BILL_DATE, V_PRICE, PACK_QTY) values ('P1', "
         "'2024/06/01', 999, 1)");
    EXPECT_DOUBLE_EQ(num(sale("K1", "P1"), "LAST_COST"), 30);

    // A quotation valid on the day over the class discount.
    exec("insert into CUSTQUOTE_DETAIL (MASTERBILLID, TEMPPRODID, CUST_CORP_ID, B_PRICE, U_DIS, "
         "INI_DATE, END_DATE) "
         "values ('Q1', 'P1', 'K1', 88, 95, '2024/05/01', '2024/05/31')");
    p = sale("K1", "P1");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 88);
    EXPECT_EQ(p.asString("MASTERBILLID"), "Q1");
    EXPECT_DOUBLE_EQ(num(sale("K1", "P1", 1, "2024/06/01"), "B_PRICE"),
                     100); // expired: class discount

    // The last sale over the quotation for a history customer; a customer
    // without history prices only loses the first-sale flag.
    exec("insert into CUSTSALE_DETAIL (MASTERBILLID, TEMPPRODID, CUST_CORP_ID, B_PRICE, U_DIS) "
         "values ('S1', 'P1', 'K1', 80, 100)");
    exec("insert into CUSTSALE_DETAIL (MASTERBILLID, TEMPPRODID, CUST_CORP_ID, B_PRICE, U_DIS) "
         "values ('S2', 'P1', 'K1', 82, 98)");
    exec("insert into CUSTSALE_DETAIL (MASTERBILLID, TEMPPRODID, CUST_CORP_ID, B_PRICE, U_DIS) "
         "values ('S3', 'P1', 'K2', 70, 100)");
    p = sale("K1", "P1");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 82);
    EXPECT_DOUBLE_EQ(num(p, "U_DIS"), 98);
    EXPECT_EQ(p.asString("MASTERBILLID"), "S2");
    EXPECT_EQ(p.asString("FR_YN"), "N");
    auto k2 = sale("K2", "P1");
    EXPECT_EQ(k2.asString("FR_YN"), "N");
    EXPECT_EQ(k2.asString("HISTPRICE_YN"), "N");
    EXPECT_DOUBLE_EQ(num(k2, "B_PRICE"), 100); // the class discount's price
    EXPECT_TRUE(k2.isNull("MASTERBILLID"));

    // A promotion running on the day beats everything; the latest start wins.
    exec("insert into PSALE_DETAIL (MASTERBILLID, TEMPPRODID, PSALE_PRICE, U_DIS, INI_DATE, "
         "END_DATE) "
         "values ('PR1', 'P1', 60, 100, '2024/05/01', '2024/05/31')");
    exec("insert into PSALE_DETAIL (MASTERBILLID, TEMPPRODID, PSALE_PRICE, U_DIS, INI_DATE, "
         "END_DATE) "
         "values ('PR2', 'P1', 55, 100, '2024/05/05', '2024/05/20')");
    p = sale("K1", "P1");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 55);
    EXPECT_EQ(p.asString("MASTERBILLID"), "PR2");
    EXPECT_EQ(sale("K1", "P1", 1, "2024/05/25").asString("MASTERBILLID"), "PR1");
    // Keys holding quotes are plain data.
    EXPECT_EQ(sale("K'1", "P'1").asString("TEMPPRODID"), "P'1");
}

// kind selects the price. For the pack, kinds 2 and 3 give 60, the fallback cost of 5 times the
// rate of 12, and kind 0 gives the pack's purchase price of 50. For P1, kind 2 gives the last cost
// and kind 1 the standard cost. P2, whose last cost is 0, falls back to its standard cost. Kinds 4
// and -1 give null.
TEST_F(PriceTest, PurchaseCostAndTillPrices) {
    exec("insert into PRODUCT (PROD_ID, WUID) values ('P2', 'w')");
    exec("insert into PRODUCT2 (PROD_ID, STD_COST, LAST_COST, NOW_QTY) values ('P2', 5, 0, 3)");
    exec("insert into PROD_PACK (PROD_ID, PACK_BARCODE, PACK_INPRICE, PACK_RATE) values ('P2', "
         "'CASE12', 50, 12)");
    struct {
        const char* code;
        int kind;
        double price; // -1: null
    } cases[] = {{"CASE12", 2, 60}, {"CASE12", 3, 60}, {"CASE12", 0, 50}, {"P1", 2, 45},
                 {"P1", 1, 40},     {"P2", 2, 5},      {"P1", 4, -1},     {"P1", -1, -1}};
    for (const auto& c : cases) {
        auto p = packet(m->GetInPrice("V1", c.code, c.kind));
        EXPECT_EQ(p.asString("SUPP_CORP_ID"), "V1");
        EXPECT_DOUBLE_EQ(num(p, "U_DIS"), 100);
        if (c.price < 0)
            EXPECT_TRUE(p.isNull("B_PRICE")) << c.code << c.kind;
        else
            EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), c.price) << c.code << " kind " << c.kind;
    }
    auto viaPack = packet(m->GetInPrice("V1", "CASE12", 0));
    EXPECT_EQ(viaPack.asString("PROD_ID"), "P2");
    EXPECT_DOUBLE_EQ(num(viaPack, "NOW_QTY"), 3);
    // Looked up by its own ID with kind 1, the packet leaves PROD_ID null; only the pack lookup
    // filled it.
    EXPECT_TRUE(packet(m->GetInPrice("V1", "P1", 1)).isNull("PROD_ID"));

    // GetCostPrice also falls back to the standard cost when the last cost is 0, resolves the
    // second ID SECOND1 to P1, and gives null for kind 7.
    EXPECT_DOUBLE_EQ(num(packet(m->GetCostPrice("P2", 2)), "COST_PRICE"), 5);
    EXPECT_DOUBLE_EQ(num(packet(m->GetCostPrice("SECOND1", 2)), "COST_PRICE"), 45);
    EXPECT_TRUE(packet(m->GetCostPrice("P1", 7)).isNull("COST_PRICE"));

    // PRICE0 to PRICE6 come from price lists 0 to 6, and any list without a row reads 0, which is
    // why PRICE1 is 0 here.
    exec("insert into PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) values ('P2', 0, 10)");
    exec("insert into PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) values ('P2', 2, 12)");
    auto pos = packet(m->GetPosPrice("P2", "2024/01/01"));
    ASSERT_EQ(pos.fieldCount(), 10u);
    EXPECT_EQ(pos.asString("PROD_ID"), "P2");
    std::vector<double> prices;
    for (const char* f : {"PRICE0", "PRICE1", "PRICE2", "PRICE3", "PRICE4", "PRICE5", "PRICE6"})
        prices.push_back(num(pos, f));
    EXPECT_EQ(prices, (std::vector<double>{10, 0, 12, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(num(pos, "COST_PRICE"), 5);
    // An unknown code: every price 0, the cost included.
    auto unknown = packet(m->GetPosPrice("NONE", "2024/01/01"));
    EXPECT_FALSE(unknown.isNull("COST_PRICE"));
    EXPECT_DOUBLE_EQ(num(unknown, "COST_PRICE"), 0);
}

// The customer's own price, 25, beats the material's list price of 30. A null list price or an
// unknown material gives a null SALE_PRICE. The work process has only a list price, and the
// protector item only a customer price.
TEST_F(ServicesTest, ItemPricesPreferTheCustomersOwn) {
    exec("insert into MATERIAL (MATERIAL_ID, MATERIAL_NAME, PRICE) values ('M1', '壓克力', 30)");
    exec("insert into MATERIAL (MATERIAL_ID, MATERIAL_NAME, PRICE) values ('M2', '無價', NULL)");
    exec("insert into CUST_MATERIAL_PRICE (CUST_CORP_ID, MATERIAL_ID, PSALE_PRICE) values ('K1', "
         "'M1', 25)");
    exec("insert into WORKPROCESS (WORKPROCESS_ID, PRICE) values ('W1', 8)");
    exec("insert into CUST_PROTECTOR_PRICE (CUST_CORP_ID, PROTECTORITEM_ID, PSALE_PRICE) values "
         "('K1', 'R1', 4)");
    auto special = packet(m->GetMaterial_Price("K1", "M1"));
    EXPECT_EQ(special.fields()[1].name, "MATERIAL_ID");
    EXPECT_DOUBLE_EQ(num(special, "SALE_PRICE"), 25);
    EXPECT_DOUBLE_EQ(num(packet(m->GetMaterial_Price("K2", "M1")), "SALE_PRICE"), 30);
    EXPECT_TRUE(packet(m->GetMaterial_Price("K2", "M2")).isNull("SALE_PRICE"));
    EXPECT_TRUE(packet(m->GetMaterial_Price("K2", "NONE")).isNull("SALE_PRICE"));
    EXPECT_DOUBLE_EQ(num(packet(m->GetWorkProcess_Price("K1", "W1")), "SALE_PRICE"), 8);
    auto protector = packet(m->GetProtector_Price("K1", "R1"));
    EXPECT_EQ(protector.asString("PROTECTORITEM_ID"), "R1");
    EXPECT_DOUBLE_EQ(num(protector, "SALE_PRICE"), 4);
}

TEST_F(ServicesTest, NameLookupsAndPermissions) {
    exec("insert into CUSTOMER (CORP_ID, CORP_NAME) values ('K1', '甲公司')");
    exec("insert into EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) values ('E1', '王小明')");
    exec("insert into PROJ_ITEM (PROJ_ID, PROJ_NAME) values ('J''1', '專案一')");
    exec("insert into MATERIAL (MATERIAL_ID, MATERIAL_NAME) values ('M1', NULL)");
    // An unknown key and a null name both come back as an empty string, and a quote in a key is
    // matched as plain text.
    EXPECT_EQ(m->GetCustName("K1"), "甲公司");
    EXPECT_EQ(m->GetCustName("K9"), "");
    EXPECT_EQ(m->GetEmployeeName("E1"), "王小明");
    EXPECT_EQ(m->GetProjName("J'1"), "專案一");
    EXPECT_EQ(m->GetMaterialName("M1"), "");

    exec("insert into ORG_POWER (ORG_ID, ITEM_NO, P_RUN, P_ADD) values ('G1', 101, 1, 2)");
    exec("insert into ORG_POWER_REPORT (ORG_ID, ITEM_NO, P_PRINT) values ('G1', 7, 0)");
    // A permission column value of 1 grants, and null denies without a prompt. A value of 2 denies
    // and shows one prompt.
    EXPECT_TRUE(m->GetOrgPowerState("G1", "101", "P_RUN"));
    EXPECT_FALSE(m->GetOrgPowerState("G2", "101", "P_RUN"));
    EXPECT_FALSE(m->GetOrgPowerState("G1", "101", "P_EDIT")); // null
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_FALSE(m->GetOrgPowerState("G1", "101", "P_ADD"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "輸入異常..!");
    EXPECT_FALSE(m->GetOrgPowerReportState("G1", "7", "P_PRINT"));
    // A column name with extra text, or an unknown column, raises DatabaseError rather than being
    // queried.
    EXPECT_THROW(m->GetOrgPowerState("G1", "101", "P_RUN FROM ORG_POWER --"), db::DatabaseError);
    EXPECT_THROW(m->GetOrgPowerState("G1", "101", "NO_SUCH_COLUMN"), db::DatabaseError);

    // The item number is compared as written: only the integer 101 is item 101.
    for (auto [item, granted] : {std::pair{"101", true},
                                 {" 101 ", true},
                                 {"100.5", false},
                                 {"101.0", false},
                                 {"1.01e2", false},
                                 {"abc", false},
                                 {"", false}})
        EXPECT_EQ(m->GetOrgPowerState("G1", item, "P_RUN"), granted) << "'" << item << "'";
}

// Keys longer than their columns are simply not found: the services answer
// with their defaults instead of failing.
TEST_F(PriceTest, KeysLongerThanTheirColumnsFindNothing) {
    // Every key is one character longer than the expected widths, and the day carries trailing
    // text.
    std::string code(21, 'C'), customer(21, 'K'), day = "2024/01/01 and more";
    auto p = packet(m->GetSalePrice(customer, code, 0, day));
    EXPECT_EQ(p.asString("TEMPPRODID"), std::string(20, 'C')); // the packet's own width
    EXPECT_EQ(p.asString("PROD_ID"), "");
    EXPECT_DOUBLE_EQ(num(p, "B_PRICE"), 0);
    EXPECT_DOUBLE_EQ(num(p, "U_DIS"), 100);
    EXPECT_EQ(p.asString("FR_YN"), "Y");
    // Only the day is too long here, and P1 is still priced at its sale price of 100.
    EXPECT_DOUBLE_EQ(num(packet(m->GetSalePrice("K1", "P1", 0, day)), "B_PRICE"), 100);
    EXPECT_TRUE(packet(m->GetInPrice(customer, code, 0)).isNull("PROD_ID"));
    EXPECT_DOUBLE_EQ(num(packet(m->GetCostPrice(code, 2)), "COST_PRICE"), 0);
    EXPECT_DOUBLE_EQ(num(packet(m->GetPosPrice(code, day)), "COST_PRICE"), 0);
    EXPECT_TRUE(packet(m->GetMaterial_Price(customer, code)).isNull("SALE_PRICE"));
    EXPECT_EQ(m->GetCustName(customer), "");
    EXPECT_EQ(m->GetEmployeeName(std::string(11, 'E')), "");
    // An over-long organisation simply denies, and no prompt is shown.
    EXPECT_FALSE(m->GetOrgPowerState(std::string(100, 'G'), "1", "P_RUN"));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ServicesTest, SharedDataSetsAreDefinedAndOpenAsDefined) {
    const auto& names = m->dataSets.names();
    // Fourteen data sets are registered, and every one starts closed along with the connection.
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), "CDS_Supp");
    EXPECT_EQ(names.back(), "CDS_CustWorkQuote");
    for (const auto& n : names)
        EXPECT_FALSE(m->dataSets[n].active()) << n;
    EXPECT_FALSE(m->SQLConnection1.connected());

    auto& detail = m->dataSets["CDS_PurchaseOrderDetail"];
    EXPECT_EQ(detail.commandText(),
              "select * from INQUIRY_DETAIL\r\nwhere masterbillid = '-1'\r\n");
    detail.open();
    EXPECT_EQ(detail.rowCount(), 0u);
    ASSERT_EQ(detail.fieldCount(), 55u);
    const auto& recno = detail.fields()[54];
    EXPECT_EQ(recno.name, "RECNO");
    // RECNO is a calculated field added after the 54 fields the query returns.
    EXPECT_TRUE(recno.calculated);
    EXPECT_EQ(recno.label(), "序");

    auto& prod = m->dataSets["CDS_Prod"];
    ASSERT_EQ(prod.fieldCount(), 35u);
    const auto& scale = prod.fields()[std::size_t(prod.findField("PROD_SCALE"))];
    EXPECT_EQ(scale.kind, dataset::FieldKind::WideText);
    EXPECT_EQ(scale.size, 100);
    EXPECT_EQ(prod.fields()[34].label(), "浮動售價");
    EXPECT_TRUE(prod.fields()[0].required);
    EXPECT_EQ(prod.fields()[16].displayWidth, 3);

    const auto& bank = m->dataSets["CDS_BankAccount"].fields();
    EXPECT_TRUE(bank[0].required);
    EXPECT_TRUE(bank[0].key);
    EXPECT_EQ(bank[4].displayWidth, 100);
    EXPECT_EQ(m->dataSets["CDS_Cust"].fieldCount(), 33u);
    EXPECT_EQ(m->dataSets["CDS_Supp"].fieldCount(), 32u);
    // chain names the query behind a data set; the query's name is spelled as the module defines
    // it.
    EXPECT_EQ(m->dataSets.chain("CDS_PaymentClass").query, "SQL_PaymentCLass");

    // A value exactly as long as PROD_SCALE's declared size of 100 reads back in full.
    exec("insert into PRODUCT (PROD_ID, PROD_SCALE, WUID) values ('P1', '" + std::string(100, 'x') +
         "', 'w')");
    prod.open();
    EXPECT_EQ(prod.asString("PROD_SCALE").size(), 100u);
}
