/*
 * Tests the in-memory record set and its packed row storage. sample() builds a set of seven
 * fields, one of each kind, with two rows. Several tests start from it: the post check, the XML
 * packet, copying and sorting. The RecordSetFill fixture first puts two products into a test
 * database. Its tests then fill sets through a connection: once with the 34 declared product-list
 * fields, and once with no declared fields, so the set takes its fields from the statement.
 */
#include <gtest/gtest.h>

#include "exchange/ProductList.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "support/StrictXml.h"
#include "support/TestDatabase.h"

using dataset::FieldDef;
using dataset::FieldKind;
using dataset::RecordSet;
using dataset::RecordSetError;
using db::Value;

namespace {

// Builds a field definition. A size of 0 and an empty label are the defaults for fields whose
// width or caption the test does not look at.
FieldDef field(const char* name, FieldKind kind, int size = 0, bool required = false,
               const char* label = "") {
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    f.required = required;
    f.displayLabel = label;
    return f;
}

// The first row holds characters that XML must escape, a CR LF in the memo, and a blob with a zero
// byte and 0xFF. The second row leaves the name, memo and blob null. The round trip therefore has
// to keep null apart from every other value.
RecordSet sample() {
    RecordSet rs;
    rs.setFields({field("TEMPPRODID", FieldKind::Text, 20, true, "商品編號"),
                  field("NAME", FieldKind::WideText, 50), field("QTY", FieldKind::Integer),
                  field("B_PRICE", FieldKind::Float), field("NOTE", FieldKind::Memo),
                  field("IMG", FieldKind::Blob), field("OK", FieldKind::Boolean)});
    rs.createDataSet();
    rs.appendRow({std::string("A001"), std::string("商品 <\"&'>"), int64_t(3), 12.5,
                  std::string("line1\r\nline2"), std::string("\x00\xFF\x01", 3), int64_t(1)});
    rs.appendRow({std::string("B002"), Value{}, int64_t(-7), 0.1, Value{}, Value{}, int64_t(0)});
    return rs;
}

} // namespace

// Rows are held packed: every kind of value comes back as it went in,
// whatever its neighbours, and a field past the last reads as null.
TEST(PackedRow, ValuesComeBackAsTheyWentIn) {
    // Each row tests packing differently: an empty row, a lone null, an empty string among other
    // values, a 70,000-byte string and one with an embedded zero byte, and the extreme integers
    // and doubles, including negative zero.
    const std::vector<std::vector<dataset::Value>> rows = {
        {},
        {dataset::Value{}},
        {std::string(), std::string("商品"), int64_t(-1), 0.1, dataset::Value{}},
        {std::string(200, 'x'), std::string(70000, 'y'), std::string("a\0b", 3)},
        {int64_t(INT64_MIN), int64_t(INT64_MAX), -0.0, 1e308, std::string("z")},
    };
    for (const auto& values : rows) {
        dataset::PackedRow row(values);
        EXPECT_EQ(row.values(), values);
        EXPECT_EQ(row.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(row[i], values[i]) << i;
            // textAt gives a view of the stored bytes for a string value and an empty view for any
            // other kind, so a caller can read text without copying.
            auto* s = std::get_if<std::string>(&values[i]);
            EXPECT_EQ(row.textAt(i), s ? std::string_view(*s) : std::string_view()) << i;
        }
        // Reading one index past the last value yields null rather than throwing.
        EXPECT_TRUE(db::isNull(row[values.size()]));
    }
}

TEST(RecordSet, PostRefusesAnEmptyRequiredFieldNamingItsLabel) {
    RecordSet rs = sample();
    rs.append();
    rs.setValue("NAME", std::string("x"));
    // The required TEMPPRODID is still empty, so post must throw. The message names the field by
    // its display label, not by TEMPPRODID.
    try {
        rs.post();
        FAIL();
    } catch (const RecordSetError& e) {
        EXPECT_STREQ(e.what(), "欄位 '商品編號' 必須有值");
    }
    // A refused post leaves the new row in edit mode, so the caller can fill the field and post
    // again without calling append a second time.
    EXPECT_TRUE(rs.editing());
    rs.setValue("TEMPPRODID", std::string("C003"));
    rs.post();
    EXPECT_EQ(rs.rowCount(), 3u);
    EXPECT_EQ(rs.asString("TEMPPRODID"), "C003");
}

TEST(RecordSet, XmlPacketRoundTripsFieldsRowsAndNulls) {
    RecordSet rs = sample();
    std::string xml = rs.xmlPacket();
    EXPECT_NE(
        xml.find(
            "<FIELD attrname=\"TEMPPRODID\" fieldtype=\"string\" required=\"true\" WIDTH=\"20\""),
        std::string::npos)
        << xml;
    // NAME is WideText of size 50, but the packet writes WIDTH 100: twice the declared size.
    EXPECT_NE(xml.find("<FIELD attrname=\"NAME\" fieldtype=\"string.uni\" WIDTH=\"100\""),
              std::string::npos);
    EXPECT_NE(xml.find("<FIELD attrname=\"NOTE\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\""),
              std::string::npos);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET", 0), 0u) << xml;
    // An empty answer from xmlFault means the strict checker found the packet well formed.
    EXPECT_EQ(testdata::xmlFault(xml), "") << xml;

    RecordSet back;
    back.setXmlPacket(xml);
    ASSERT_EQ(back.fieldCount(), rs.fieldCount());
    for (std::size_t i = 0; i < rs.fieldCount(); ++i) {
        EXPECT_EQ(back.fields()[i].name, rs.fields()[i].name);
        EXPECT_EQ(back.fields()[i].kind, rs.fields()[i].kind);
        EXPECT_EQ(back.fields()[i].size, rs.fields()[i].size);
        EXPECT_EQ(back.fields()[i].required, rs.fields()[i].required);
    }
    ASSERT_EQ(back.rowCount(), 2u);
    for (std::size_t r = 0; r < 2; ++r)
        EXPECT_EQ(back.row(r), rs.row(r)) << "row " << r;

    // A control character no XML can hold reads back as U+FFFD.
    rs.appendRow({std::string("C003"), std::string("a\x01z")});
    xml = rs.xmlPacket();
    EXPECT_EQ(testdata::xmlFault(xml), "") << xml;
    back.setXmlPacket(xml);
    // EF BF BD is the UTF-8 encoding of U+FFFD, which replaces the 0x01 that XML 1.0 cannot carry.
    EXPECT_EQ(db::toText(back.row(2)[1]), "a\xEF\xBF\xBDz");
}

TEST(RecordSet, CopyKeepsDefinitionsAndRows) {
    RecordSet rs = sample();
    RecordSet copy;
    copy.copyFrom(rs);
    EXPECT_TRUE(copy.active());
    EXPECT_EQ(copy.fields()[0].label(), "商品編號");
    EXPECT_EQ(copy.rowCount(), 2u);
    EXPECT_EQ(copy.row(1), rs.row(1));
}

TEST(RecordSet, SortsByIndexFieldNames) {
    RecordSet rs = sample();
    rs.appendRow({std::string("A000"), std::string("z"), int64_t(3), 1.0});
    // Sorts on QTY first, then TEMPPRODID. B002 has QTY -7 and comes first. A000 and A001 both
    // have 3, so the second key puts A000 before A001.
    rs.setIndexFieldNames("QTY;TEMPPRODID");
    std::vector<std::string> order;
    for (rs.first(); !rs.eof(); rs.next())
        order.push_back(rs.asString("TEMPPRODID"));
    EXPECT_EQ(order, (std::vector<std::string>{"B002", "A000", "A001"}));
}

TEST(RecordSet, TextValuesAreCutToTheFieldWidthInCharacters) {
    RecordSet rs;
    rs.setFields({field("T", FieldKind::Text, 3)});
    rs.createDataSet();
    rs.append();
    // Four characters (12 bytes in UTF-8) go into a field three characters wide. Three characters
    // stay, so the cut counts characters, not bytes.
    rs.setValue("T", std::string("商品資料"));
    rs.post();
    EXPECT_EQ(rs.asString("T"), "商品資");
}

class RecordSetFill : public ::testing::Test {
  protected:
    testdata::TestDatabase database;
    db::Connection conn;
    void SetUp() override {
        conn.params() = database.params();
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, SALE_PRICE, WUID) values ('B', "
                      "'乙', 12.5, 'w')");
        database.exec("insert into PRODUCT (PROD_ID, PROD_NAME, WUID) values ('A', '甲', 'w')");
    }
};

TEST_F(RecordSetFill, FixedFieldsAreFilledByNameAndKept) {
    RecordSet list;
    list.setFields(exchange::productListFields());
    list.setConnection(&conn);
    exchange::loadAll(list);
    ASSERT_EQ(list.fieldCount(), 34u);
    ASSERT_EQ(list.rowCount(), 2u);
    // A was inserted after B, yet it is read first.
    EXPECT_EQ(list.asString("PROD_ID"), "A");
    EXPECT_TRUE(list.isNull("SALE_PRICE"));
    list.next();
    EXPECT_EQ(list.asString("PROD_NAME"), "乙");
    EXPECT_EQ(std::get<double>(list.value("SALE_PRICE")), 12.5);
    EXPECT_EQ(list.fields()[0].label(), "商品編號");

    list.setCommandText("select PROD_ID, PROD_NAME from PRODUCT");
    // A statement that returns fewer columns than the declared fields makes open throw and leaves
    // the set closed.
    EXPECT_THROW(list.open(), RecordSetError); // the list needs all 34 columns
    EXPECT_FALSE(list.active());
}

TEST_F(RecordSetFill, WithoutDeclaredFieldsTakesTheStatements) {
    RecordSet rs;
    rs.setConnection(&conn);
    // The condition 1 = 0 yields no rows, but the statement still describes its columns. The set
    // takes them as its fields: PROD_ID with width 20, and SALE_PRICE as a float.
    rs.setCommandText("select PROD_ID, SALE_PRICE from PRODUCT where 1 = 0");
    rs.open();
    EXPECT_TRUE(rs.active());
    EXPECT_EQ(rs.rowCount(), 0u);
    ASSERT_EQ(rs.fieldCount(), 2u);
    EXPECT_EQ(rs.fields()[0].size, 20);
    EXPECT_EQ(rs.fields()[1].kind, FieldKind::Float);
}
