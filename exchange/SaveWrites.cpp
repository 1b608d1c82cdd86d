/*
 * Builds the three fixed sets of writes the saves run: normal, update and full mode. Each is a
 * list of named values, the values shared by every product, and parts whose statement texts bind
 * `:NAME` parameters by those names. Normal and update take their values from the product list's
 * fields, in list order, through ORIGINAL_PRICE. Full mode lists its own texts, each with the
 * sheet column it comes from, then its numbers and a description. The stamp user and host are
 * spliced into the texts as literals, so statements differ only in the values bound. Each set is
 * built once, on first request, and kept for the program's life.
 */
#include "SaveWrites.h"

#include "ProductList.h"

namespace exchange {

namespace {

using Kind = SaveValue::Kind;

// The change and creation stamps of a save, in this order.
constexpr const char* kStampColumns =
    "CHG_DATETIME, CHG_USER, CHG_HOST, CR_DATETIME, CR_USER, CR_HOST";
std::string stampValues(const std::string& user, const std::string& host) {
    std::string stamp = ":STAMP, '" + user + "', '" + host + "'";
    return stamp + ", " + stamp;
}

// The cost and stock row of a new product: every cost `cost`, no stock, a
// low-stock level of 1.
std::string product2Insert(const std::string& cost, const std::string& user,
                           const std::string& host) {
    // `cost` is spliced in as SQL text, so it can be a literal ("0") or a parameter (":COST"). It
    // fills all six cost columns, and OWNER goes into PRODUCT2's WUID.
    return "INSERT INTO PRODUCT2 (PROD_ID, PUT_ID, FIRST_COST, STD_COST, AVG_COST, MAVG_COST, "
           "LAST_COST, NETAVG_COST, SAFE_DAY, SAFE_QTY, BEFORE_QTY, NOW_QTY, BEFORE_LENDQTY, "
           "LENDQTY, P_LOWQTY, P_CHANGE_YN, P_LENGTH, P_WIDTH, P_HEIGHT, " +
           std::string(kStampColumns) + ", WUID) VALUES (:PROD_ID, '', " + cost + ", " + cost +
           ", " + cost + ", " + cost + ", " + cost + ", " + cost +
           ", 0, 0, 0, 0, 0, 0, 1, 'Y', 0, 0, 0, " + stampValues(user, host) + ", :OWNER)";
}

// Gives values.size() when no value has the name, so a miss comes back as an index one past the
// end rather than as an error.
std::size_t indexOf(const std::vector<SaveValue>& values, const std::string& name) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].name == name)
            return i;
    return values.size();
}

// Gives the indices 0 to n-1, for a part that names every value of the save.
std::vector<std::size_t> allOf(const std::vector<SaveValue>& values) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < values.size(); ++i)
        all.push_back(i);
    return all;
}

SaveWrites makeNormal() {
    const std::string user = "qimport", host = "127.0.0.1";
    SaveWrites w;
    // The list's fields up to ORIGINAL_PRICE, as the workbook brought them.
    for (const dataset::FieldDef& f : productListFields()) {
        // Only Float fields become numbers. Every other field kind is a text whose routine type is
        // taken from its PRODUCT column.
        bool number = f.kind == dataset::FieldKind::Float;
        w.values.push_back(
            {f.name, number ? Kind::Number : Kind::Text, "PRODUCT." + f.name, f.label()});
        // The break comes after ORIGINAL_PRICE is pushed, so it is the last value. If no field has
        // that name, every field is taken.
        if (f.name == "ORIGINAL_PRICE")
            break;
    }
    // Each shared value takes its routine type from the column it feeds: STAMP from CHG_DATETIME,
    // WUID from PRODUCT.WUID and OWNER from PRODUCT2.WUID.
    w.shared = {{"STAMP", Kind::Text, "PRODUCT.CHG_DATETIME", ""},
                {"WUID", Kind::Text, "PRODUCT.WUID", ""},
                {"OWNER", Kind::Text, "PRODUCT2.WUID", ""}};
    // Both strings end in ", ", so the stamp columns and the stamp values can follow them directly
    // in the INSERT.
    std::string columns, params;
    for (const SaveValue& v : w.values) {
        columns += v.name + ", ";
        params += ":" + v.name + ", ";
    }
    SavePart product;
    product.routine = "SAVE_ONE";
    product.values = allOf(w.values);
    product.exists = "SELECT 1 FROM PRODUCT WHERE PROD_ID = :PROD_ID";
    // There is no whenOnFile list, so a product already on file is left alone. The delete before
    // the price insert clears any level-0 row for the key, so the insert leaves one.
    product.whenNew = {
        "INSERT INTO PRODUCT (" + columns + kStampColumns + ", WUID) VALUES (" + params +
            stampValues(user, host) + ", :WUID)",
        product2Insert("0", user, host),
        "DELETE FROM PROD_PRICE WHERE PROD_ID = :PROD_ID AND PRICE_NO = 0",
        // The level-0 price is the market price, 0 when there is none.
        "INSERT INTO PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) VALUES (:PROD_ID, 0, "
        "COALESCE(CAST(:SALE_PRICE AS DOUBLE PRECISION), 0))",
    };
    // There is a single part and failureListed stays false, so any product's failure ends the
    // save.
    w.parts = {product};
    return w;
}

SaveWrites makeFullMode() {
    const std::string user = "001", host = "127.0.0.1";
    SaveWrites w;
    // The texts, with the sheet column each comes from.
    const std::pair<const char*, const char*> productTexts[] =
        {{"PROD_ID", "C 欄（商品編號）"},
         {"PROD_BARCODE", "E 欄（商品條碼）"},
         {"PROD_NAME", "D 欄（商品名稱）"},
         {"PROD_SNAME", "D 欄（商品名稱）"},
         {"PROD_SCALE", "G 欄（規格）"},
         {"PD_ITEMID", "A 欄（分類代號）"},
         {"PD_ITEMNAME", "B 欄（分類名稱）"},
         {"SUPP_CORP_ID", "L 欄（廠商代號）"},
         {"SUPP_CORP_NAME", "M 欄（廠商名稱）"},
         {"UNIT_ID", "F 欄（單位）"},
         {"MONEY_ID", "O 欄（幣別）"}},
                                              bookTexts[] = {{"GROUP_NAME", "U 欄（群組）"},
                                                             {"BINDING", "V 欄（裝訂）"},
                                                             {"VER_TYPE", "W 欄（版本）"},
                                                             {"KEY_WORD", "X 欄（關鍵字）"}};
    // Product texts are typed by their PRODUCT columns and book texts by their PRODUCT_FORBOOK
    // columns. Each caption names the sheet column for messages.
    for (auto [c, caption] : productTexts)
        w.values.push_back({c, Kind::Text, std::string("PRODUCT.") + c, caption});
    for (auto [c, caption] : bookTexts)
        w.values.push_back({c, Kind::Text, std::string("PRODUCT_FORBOOK.") + c, caption});
    // The numbers have neither a column nor a caption, so their routine type is always DOUBLE
    // PRECISION.
    for (const char* c : {"PRICE_A", "PRICE_B", "PRICE_C", "COST", "ORIGINAL_PRICE"})
        w.values.push_back({c, Kind::Number, "", ""});
    // DESCRIPTION must stay last, because the loop that fills the product part skips the final
    // value.
    w.values.push_back({"DESCRIPTION", Kind::Bytes, "", ""});
    // OWNER is typed by PRODUCT.WUID and fills the WUID of every table the full-mode save writes.
    w.shared = {{"STAMP", Kind::Text, "PRODUCT.CHG_DATETIME", ""},
                {"OWNER", Kind::Text, "PRODUCT.WUID", ""}};

    const std::string stamps = stampValues(user, host);
    // The book row is replaced rather than updated. A delete of every row for the key, then one
    // insert, serves both new keys and keys on file.
    const std::string bookRow[] = {
        "DELETE FROM PRODUCT_FORBOOK WHERE PROD_ID = :PROD_ID",
        "INSERT INTO PRODUCT_FORBOOK (PROD_ID, GROUP_NAME, BINDING, VER_TYPE, KEY_WORD, " +
            std::string(kStampColumns) + ", WUID) VALUES (:PROD_ID, :GROUP_NAME, :BINDING, " +
            ":VER_TYPE, :KEY_WORD, " + stamps + ", :OWNER)"};
    // Price levels 0 to 6 take prices A, B, C, A, B, B, A.
    const char* const ladder[] = {"PRICE_A", "PRICE_B", "PRICE_C", "PRICE_A",
                                  "PRICE_B", "PRICE_B", "PRICE_A"};
    std::vector<std::string> prices;
    // Level 3, for example, gives "...VALUES (:PROD_ID, 3, :PRICE_A)".
    for (std::size_t level = 0; level < std::size(ladder); ++level)
        prices.push_back("INSERT INTO PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) VALUES "
                         "(:PROD_ID, " +
                         std::to_string(level) + ", :" + ladder[level] + ")");

    SavePart product;
    product.routine = "UPSERT_ONE";
    // There are 21 values (11 product texts, 4 book texts, 5 numbers and the description), so this
    // takes indices 0 to 19.
    for (std::size_t i = 0; i + 1 < w.values.size(); ++i) // all but the description
        product.values.push_back(i);
    product.exists = "SELECT 1 FROM PRODUCT WHERE PROD_ID = :PROD_ID";
    // The PRODUCT insert comes first, because the first statement of a new key is the one whose
    // taken key makes the product count as on file. SALE_PRICE takes PRICE_A, and PRODUCT2 gets
    // :COST in every cost column.
    product.whenNew = {
        "INSERT INTO PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, PROD_SNAME, PROD_SCALE, "
        "PROD_ID2, PROD_ENAME, PD_ITEMID, PD_ITEMNAME, PD_CLASSID, PD_CLASSNAME, SUPP_CORP_ID, "
        "SUPP_CORP_NAME, UNIT_ID, BRAND_ID, BRAND_NAME, TAX_KIND, STK_QTY_YN, MS_YN, WEBSHOW_YN, "
        "STOP_IN_YN, STOP_SALE_YN, DEL_FLAG_YN, SALE_PRICE, PRODUCTION_PLACE, MONEY_ID, "
        "ORIGINAL_PRICE, " +
            std::string(kStampColumns) +
            ", SELECT_YN, WUID, P_PU, SEC_DIS) VALUES (:PROD_ID, :PROD_BARCODE, :PROD_NAME, "
            ":PROD_SNAME, :PROD_SCALE, '', '', :PD_ITEMID, :PD_ITEMNAME, '', '', :SUPP_CORP_ID, "
            ":SUPP_CORP_NAME, :UNIT_ID, '', '', 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', :PRICE_A, '', "
            ":MONEY_ID, :ORIGINAL_PRICE, " +
            stamps + ", 'N', :OWNER, '', 'Y')",
        product2Insert(":COST", user, host), bookRow[0], bookRow[1]};
    product.whenNew.insert(product.whenNew.end(), prices.begin(), prices.end());
    // An update blanks the second name, class and brand, sets the tax kind,
    // and keeps flags, creation stamps, owner and stock.
    product.whenOnFile = {
        "UPDATE PRODUCT SET PROD_BARCODE = :PROD_BARCODE, PROD_NAME = :PROD_NAME, "
        "PROD_SNAME = :PROD_SNAME, PROD_SCALE = :PROD_SCALE, PROD_ID2 = '', PROD_ENAME = '', "
        "PD_ITEMID = :PD_ITEMID, PD_ITEMNAME = :PD_ITEMNAME, PD_CLASSID = '', PD_CLASSNAME = '', "
        "SUPP_CORP_ID = :SUPP_CORP_ID, SUPP_CORP_NAME = :SUPP_CORP_NAME, UNIT_ID = :UNIT_ID, "
        "BRAND_ID = '', BRAND_NAME = '', TAX_KIND = 'Y', SALE_PRICE = :PRICE_A, "
        "PRODUCTION_PLACE = '', MONEY_ID = :MONEY_ID, ORIGINAL_PRICE = :ORIGINAL_PRICE, "
        "CHG_DATETIME = :STAMP, CHG_USER = '" +
            user + "', CHG_HOST = '" + host + "' WHERE PROD_ID = :PROD_ID",
        "UPDATE PRODUCT2 SET FIRST_COST = :COST, STD_COST = :COST WHERE PROD_ID = :PROD_ID",
        bookRow[0], bookRow[1], "DELETE FROM PROD_PRICE WHERE PROD_ID = :PROD_ID"};
    // The on-file list deletes every price row of the key before the seven levels are inserted, so
    // levels above 6 do not remain. Of the costs, only FIRST_COST and STD_COST are rewritten.
    product.whenOnFile.insert(product.whenOnFile.end(), prices.begin(), prices.end());
    // With this flag set, a failure of the product part is listed and the run goes on.
    product.failureListed = true;

    SavePart description;
    description.routine = "DESCRIBE";
    // The description part names only the key and the description, by index.
    description.values = {indexOf(w.values, "PROD_ID"), indexOf(w.values, "DESCRIPTION")};
    description.exists = "SELECT 1 FROM PRODUCT_DESCRIPTION WHERE PROD_ID = :PROD_ID";
    description.whenNew = {"INSERT INTO PRODUCT_DESCRIPTION (PROD_ID, PROD_DESCRIPTION, WUID) "
                           "VALUES (:PROD_ID, :DESCRIPTION, :OWNER)"};
    description.whenOnFile = {"UPDATE PRODUCT_DESCRIPTION SET PROD_DESCRIPTION = :DESCRIPTION, "
                              "WUID = :OWNER WHERE PROD_ID = :PROD_ID"};
    // A null DESCRIPTION skips the part. failureListed keeps its default of false, so a failure
    // here ends the save.
    description.onlyWhen = indexOf(w.values, "DESCRIPTION");
    // The product part runs before the description part.
    w.parts = {product, description};
    return w;
}

SaveWrites makeUpdate() {
    const std::string user = "qimport", host = "127.0.0.1";
    SaveWrites w;
    // Collects "NAME = :NAME, " for every field except the key; for example, PROD_NAME adds
    // "PROD_NAME = :PROD_NAME, ". The trailing ", " lets the stamp assignments follow.
    std::string set;
    for (const dataset::FieldDef& f : productListFields()) {
        bool number = f.kind == dataset::FieldKind::Float;
        w.values.push_back(
            {f.name, number ? Kind::Number : Kind::Text, "PRODUCT." + f.name, f.label()});
        if (f.name != "PROD_ID")
            set += f.name + " = :" + f.name + ", ";
        if (f.name == "ORIGINAL_PRICE")
            break;
    }
    // PRICE_ZERO is added after the loop and is left out of `set`, so only the MERGE reads it.
    w.values.push_back({"PRICE_ZERO", Kind::Number, "", ""});
    w.shared = {{"STAMP", Kind::Text, "PRODUCT.CHG_DATETIME", ""}};
    SavePart product;
    product.routine = "UPDATE_ONE";
    product.values = allOf(w.values);
    // With no whenNew list, a key not on file runs nothing.
    product.exists = "SELECT 1 FROM PRODUCT WHERE PROD_ID = :PROD_ID";
    // A key not on file is left alone: the update writes products on file.
    product.whenOnFile = {
        "UPDATE PRODUCT SET " + set + "CHG_DATETIME = :STAMP, CHG_USER = '" + user +
            "', CHG_HOST = '" + host + "' WHERE PROD_ID = :PROD_ID",
        // The level-0 price follows the market price when that changed
        // (PRICE_ZERO is then the new level-0 price); otherwise it stays.
        "MERGE INTO PROD_PRICE P USING (SELECT CAST(:PROD_ID AS VARCHAR(20)) AS ID, "
        "CAST(:PRICE_ZERO AS DOUBLE PRECISION) AS PRICE FROM RDB$DATABASE WHERE "
        "CAST(:PRICE_ZERO AS DOUBLE PRECISION) IS NOT NULL) S ON P.PROD_ID = S.ID AND "
        "P.PRICE_NO = 0 WHEN MATCHED THEN UPDATE SET DEFINE_PRICE = S.PRICE WHEN NOT MATCHED "
        "THEN INSERT (PROD_ID, PRICE_NO, DEFINE_PRICE) VALUES (S.ID, 0, S.PRICE)"};
    w.parts = {product};
    return w;
}

} // namespace

// A text gives, for example, "TYPE OF COLUMN PRODUCT.PROD_NAME". The final empty return is reached
// only for a kind outside the enum.
std::string routineType(const SaveValue& v) {
    switch (v.kind) {
    case Kind::Text:
        return "TYPE OF COLUMN " + v.column;
    case Kind::Number:
        return "DOUBLE PRECISION";
    case Kind::Bytes:
        return "BLOB SUB_TYPE 0";
    }
    return {};
}

const SaveWrites& normalSaveWrites() {
    // A function-local static is built once, on first call, and initialised safely even when
    // threads race. The reference stays valid for the program's life, which callers that hold a
    // const SaveWrites& need.
    static const SaveWrites w = makeNormal();
    return w;
}

const SaveWrites& updateSaveWrites() {
    static const SaveWrites w = makeUpdate();
    return w;
}

const SaveWrites& fullModeSaveWrites() {
    static const SaveWrites w = makeFullMode();
    return w;
}

} // namespace exchange
