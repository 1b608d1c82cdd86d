/*
 * Times the reference loads the saves are measured against, and the closing refreshes alone.
 * engineSave stages the products in a BENCH_STAGE table, then builds one EXECUTE BLOCK from the
 * save's statements and runs it once per commit group over a range of staged rows.
 * preparedInsertSeconds reads a tab-separated file through three reused prepared INSERTs,
 * committing every thousand rows before two name refreshes. scriptToolSeconds writes an SQL script
 * and runs the engine's command-line tool on it. Elapsed times come from the clock started just
 * before the measured work; engineSave also reports processor seconds.
 */
#include "Baselines.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Report.h"
#include "exchange/SaveBatch.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"

namespace bench {

namespace {

// Renders a value as an SQL literal for the generated block: null as NULL, non-text through
// db::toText, and text in single quotes with each quote doubled, so O'Neil becomes 'O''Neil'.
std::string literal(const db::Value& v) {
    if (db::isNull(v))
        return "NULL";
    if (!std::holds_alternative<std::string>(v))
        return db::toText(v);
    std::string out = "'";
    for (char c : std::get<std::string>(v))
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Picks the staging column type from the value's kind; the empty string after the switch is
// reached only for a kind outside the three listed.
std::string stageType(const exchange::SaveValue& v) {
    switch (v.kind) {
    case exchange::SaveValue::Kind::Text:
        return "VARCHAR(400)";
    case exchange::SaveValue::Kind::Number:
        return "DOUBLE PRECISION";
    case exchange::SaveValue::Kind::Bytes:
        return "BLOB SUB_TYPE 0";
    }
    return {};
}

void stage(db::Connection& conn, const exchange::SaveWrites& w,
           const std::vector<std::vector<db::Value>>& units) {
    // Two values, text then number, give the columns N INTEGER NOT NULL PRIMARY KEY, V0
    // VARCHAR(400), V1 DOUBLE PRECISION and the parameters :N, :V0, :V1; N is the unit's index,
    // which the loop later selects ranges of.
    std::string columns = "N INTEGER NOT NULL PRIMARY KEY", params = ":N";
    for (std::size_t k = 0; k < w.values.size(); ++k) {
        columns += ", V" + std::to_string(k) + " " + stageType(w.values[k]);
        params += ", :V" + std::to_string(k);
    }
    // RECREATE replaces any earlier BENCH_STAGE, so each call starts from an empty table shaped
    // for this set of writes.
    conn.executeDirect("RECREATE TABLE BENCH_STAGE (" + columns + ")");
    db::Query ins(&conn);
    ins.setSql("INSERT INTO BENCH_STAGE VALUES (" + params + ")");
    conn.startTransaction();
    // Each unit must hold at least one value per entry of w.values, in that order; all staged rows
    // go in one transaction.
    for (std::size_t u = 0; u < units.size(); ++u) {
        ins.setInt("N", int64_t(u));
        for (std::size_t k = 0; k < w.values.size(); ++k)
            ins.setValue("V" + std::to_string(k), units[u][k]);
        ins.exec();
    }
    conn.commit();
}

std::string engineLoopSql(const exchange::SaveWrites& w, const std::vector<db::Value>& shared) {
    // A and B are input parameters bound per commit group; each staged value becomes a local
    // variable under the value's own name, so the parts' statements, which refer to those names,
    // run unchanged.
    std::string sql = "EXECUTE BLOCK (A INTEGER = :A, B INTEGER = :B)\nAS\n";
    std::string columns, into;
    for (std::size_t k = 0; k < w.values.size(); ++k) {
        sql += "  DECLARE " + w.values[k].name + " " + exchange::routineType(w.values[k]) + ";\n";
        columns += (k ? ", V" : "V") + std::to_string(k);
        into += (k ? ", :" : ":") + w.values[k].name;
    }
    // Shared values are the same for every product, so they are written into the block as initial
    // values through literal rather than staged; shared needs as many entries as w.shared.
    for (std::size_t j = 0; j < w.shared.size(); ++j)
        sql += "  DECLARE " + w.shared[j].name + " " + exchange::routineType(w.shared[j]) + " = " +
               literal(shared[j]) + ";\n";
    // Rows are read in N order within [A, B), so products run in the order they were staged.
    sql += "BEGIN\n  FOR SELECT " + columns +
           " FROM BENCH_STAGE WHERE N >= :A AND N < :B ORDER BY N\n  INTO " + into +
           " DO\n  BEGIN\n";
    // When onlyWhen is set, a part runs only if that value is not null. Its exists query chooses
    // whenNew when it finds nothing, and whenOnFile otherwise; the ELSE branch is left out when
    // whenOnFile is empty. The empty WHEN ANY handler that closes each row's block undoes a
    // failing product alone, and the loop goes on with no error raised to the client.
    for (const exchange::SavePart& part : w.parts) {
        if (part.onlyWhen)
            sql += "    IF (" + w.values[*part.onlyWhen].name + " IS NOT NULL) THEN\n";
        sql += "    BEGIN\n      IF (NOT EXISTS (" + part.exists + ")) THEN\n      BEGIN\n";
        for (const std::string& s : part.whenNew)
            sql += "        " + s + ";\n";
        sql += "      END\n";
        if (!part.whenOnFile.empty()) {
            sql += "      ELSE\n      BEGIN\n";
            for (const std::string& s : part.whenOnFile)
                sql += "        " + s + ";\n";
            sql += "      END\n";
        }
        sql += "    END\n";
    }
    // A savepoint per product, as the saves keep each product whole.
    return sql + "    WHEN ANY DO BEGIN END\n  END\nEND";
}

} // namespace

Timed engineSave(db::Connection& conn, const exchange::SaveWrites& writes,
                 const std::vector<std::vector<db::Value>>& units,
                 const std::vector<db::Value>& shared) {
    // Staging runs before either clock starts, so its time is not in the result.
    stage(conn, writes, units);
    db::Query loop(&conn);
    // The block is built and prepared once; only A and B change between groups.
    loop.setSql(engineLoopSql(writes, shared));
    auto t = Clock::now();
    double c = processorSeconds();
    // Each group is one transaction and one execution over [a, a + kCommitGroup); the last range
    // may run past the end, which only selects fewer rows. Were the group 1,000, for example,
    // 2,500 units would run as [0,1000), [1000,2000), [2000,3000).
    for (std::size_t a = 0; a < units.size(); a += exchange::kCommitGroup) {
        conn.startTransaction();
        loop.setInt("A", int64_t(a));
        loop.setInt("B", int64_t(a + exchange::kCommitGroup));
        loop.exec();
        conn.commit();
    }
    // Processor seconds are the difference of two readings taken around the same loop as the
    // elapsed time.
    return {since(t), processorSeconds() - c};
}

// The clock starts before the file is opened, so reading and splitting the lines count in the
// result.
double preparedInsertSeconds(db::Connection& conn, const std::string& tsv) {
    auto t = Clock::now();
    std::ifstream in(tsv);
    if (!in)
        throw std::runtime_error("cannot read " + tsv);
    db::Query product(&conn), product2(&conn), price(&conn);
    product.setSql("INSERT INTO PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, PD_ITEMID, PD_ITEMNAME, "
                   "UNIT_ID, SALE_PRICE, ORIGINAL_PRICE, CHG_DATETIME, CHG_USER, CHG_HOST, "
                   "CR_DATETIME, CR_USER, CR_HOST, WUID) VALUES (:ID, :BC, :NAME, :ITEM, "
                   ":ITEMNAME, :UNIT, :PRICE, 0, :STAMP, 'qimport', '127.0.0.1', :STAMP, "
                   "'qimport', '127.0.0.1', :WUID)");
    product2.setSql("INSERT INTO PRODUCT2 (PROD_ID, PUT_ID, FIRST_COST, STD_COST, AVG_COST, "
                    "MAVG_COST, LAST_COST, NETAVG_COST, SAFE_DAY, SAFE_QTY, BEFORE_QTY, NOW_QTY, "
                    "BEFORE_LENDQTY, LENDQTY, P_LOWQTY, P_CHANGE_YN, P_LENGTH, P_WIDTH, P_HEIGHT, "
                    "CHG_DATETIME, CHG_USER, CHG_HOST, CR_DATETIME, CR_USER, CR_HOST, WUID) "
                    "VALUES (:ID, '', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'Y', 0, 0, 0, "
                    ":STAMP, 'qimport', '127.0.0.1', :STAMP, 'qimport', '127.0.0.1', 'bench')");
    price.setSql(
        "INSERT INTO PROD_PRICE (PROD_ID, PRICE_NO, DEFINE_PRICE) VALUES (:ID, 0, :PRICE)");
    // One stamp, taken once before the loop, serves every row.
    std::string line, stamp = text::nowStamp();
    std::size_t n = 0;
    conn.startTransaction();
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t from = 0;
        // Splits on every tab and keeps empty fields, so a, tab, tab, b gives a, an empty field
        // and b; the piece after the last tab is added below.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            f.push_back(line.substr(from, tab - from));
        f.push_back(line.substr(from));
        // Lines with fewer than eight fields are skipped, an empty line (one field) included;
        // fields beyond the eighth are ignored. The order is id, barcode, name, category id,
        // category name, unit, price, owner.
        if (f.size() < 8)
            continue;
        product.setString("ID", f[0]);
        product.setString("BC", f[1]);
        product.setString("NAME", f[2]);
        product.setString("ITEM", f[3]);
        product.setString("ITEMNAME", f[4]);
        product.setString("UNIT", f[5]);
        // An unparsable price becomes 0, in PRODUCT and PROD_PRICE alike.
        product.setDouble("PRICE", text::toFloatDef(f[6], 0));
        product.setString("STAMP", stamp);
        product.setString("WUID", f[7]);
        product.exec();
        product2.setString("ID", f[0]);
        product2.setString("STAMP", stamp);
        product2.exec();
        price.setString("ID", f[0]);
        price.setDouble("PRICE", text::toFloatDef(f[6], 0));
        price.exec();
        // Commits after every thousandth product and begins a new transaction; the commit after
        // the loop covers the rest, so 2,500 lines give commits after 1,000, 2,000 and 2,500.
        if (++n % 1000 == 0) {
            conn.commit();
            conn.startTransaction();
        }
    }
    conn.commit();
    // Both updates cover every PRODUCT row, not only the loaded ones; a row whose code has no
    // match gets a null name from the subquery.
    for (const char* refresh :
         {"update product set pd_itemname = (select FIRST 1 SKIP 0 pd_itemname from prod_item "
          "where pd_itemid = product.pd_itemid)",
          "update product set supp_corp_name = (select FIRST 1 corp_name from supplier where "
          "corp_id = product.supp_corp_id)"})
        conn.executeDirect(refresh);
    return since(t);
}

// In full mode it refreshes category names and supplier codes, otherwise category names and
// supplier names; only the refresh call is timed.
double refreshSeconds(db::Connection& conn, bool fullMode) {
    using exchange::Refresh;
    auto t = Clock::now();
    if (fullMode)
        exchange::refreshProducts(conn, {Refresh::CategoryNames, Refresh::SupplierCodes});
    else
        exchange::refreshProducts(conn, {Refresh::CategoryNames, Refresh::SupplierNames});
    return since(t);
}

double scriptToolSeconds(const std::string& database, const std::string& password,
                         const std::string& folder, std::size_t rows) {
    // Ids are S plus seven digits (i = 42 gives S0000042) and barcodes are 471 followed by the id;
    // every product gets the same name, category, unit and price 12.5.
    std::string script = folder + "load.sql";
    {
        // Written as it is made, so the script's size does not count in this
        // program's memory.
        std::FILE* f = std::fopen(script.c_str(), "w");
        if (!f)
            throw std::runtime_error("cannot write " + script);
        // AUTODDL OFF, with a single COMMIT at the end, keeps the whole load in one transaction.
        std::fputs("SET AUTODDL OFF;\n", f);
        for (std::size_t i = 0; i < rows; ++i) {
            char id[24];
            std::snprintf(id, sizeof id, "S%07zu", i);
            std::fprintf(f,
                         "INSERT INTO PRODUCT(PROD_ID,PROD_BARCODE,PROD_NAME,PD_ITEMID,UNIT_ID,"
                         "SALE_PRICE,ORIGINAL_PRICE,CHG_DATETIME,CHG_USER,CHG_HOST,CR_DATETIME,"
                         "CR_USER,CR_HOST,WUID) VALUES('%s','471%s','名稱','01','個',12.5,0,"
                         "'2026/01/01 00:00:00','qimport','127.0.0.1','2026/01/01 00:00:00',"
                         "'qimport','127.0.0.1','bench');\n",
                         id, id);
            std::fprintf(f,
                         "INSERT INTO PRODUCT2(PROD_ID,PUT_ID,FIRST_COST,STD_COST,AVG_COST,"
                         "MAVG_COST,LAST_COST,NETAVG_COST,SAFE_DAY,SAFE_QTY,BEFORE_QTY,NOW_QTY,"
                         "BEFORE_LENDQTY,LENDQTY,P_LOWQTY,P_CHANGE_YN,P_LENGTH,P_WIDTH,P_HEIGHT,"
                         "CHG_DATETIME,CHG_USER,CHG_HOST,CR_DATETIME,CR_USER,CR_HOST,WUID) "
                         "VALUES('%s','',0,0,0,0,0,0,0,0,0,0,0,0,1,'Y',0,0,0,'2026/01/01 00:00:00',"
                         "'qimport','127.0.0.1','2026/01/01 00:00:00','qimport','127.0.0.1',"
                         "'bench');\n",
                         id);
            std::fprintf(
                f, "INSERT INTO PROD_PRICE(PROD_ID,PRICE_NO,DEFINE_PRICE) VALUES('%s',0,12.5);\n",
                id);
        }
        std::fputs("COMMIT;\n", f);
        // Checking fclose catches a write error that only shows when the buffer is flushed.
        if (std::fclose(f) != 0)
            throw std::runtime_error("cannot write " + script);
    }
    // The tool's output is discarded, so only its exit status tells whether it succeeded.
    std::string cmd = "isql-fb -q -ch UTF8 -user SYSDBA -password '" + password + "' -i '" +
                      script + "' '" + database + "' > /dev/null";
    // The clock starts after the script is written, so only the tool's run is timed.
    auto t = Clock::now();
    // A non-zero status returns 0, which callers read as failed, rather than throwing.
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the script tool failed: %s\n", cmd.c_str());
        return 0;
    }
    return since(t);
}

} // namespace bench
