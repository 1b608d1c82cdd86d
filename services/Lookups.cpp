/*
 * Looks up display names and permission flags by key. The four name getters share nameOf, which
 * returns an empty string when no row matches. The two permission getters share powerState, which
 * reads one caller-named flag column of ORG_POWER or ORG_POWER_REPORT for an organisation and item
 * number and grants only when the value is 1.
 */
#include "Lookups.h"

#include "Numbers.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"

#include <climits>

namespace services {

namespace {

std::string nameOf(db::Connection& conn, const char* nameColumn, const char* table,
                   const char* keyColumn, const std::string& code) {
    db::Query q(&conn);
    // Only the code is bound as a parameter; the table and column names are literals passed by the
    // getters below.
    q.setSql(std::string("SELECT first 1 ") + nameColumn + " FROM " + table + " WHERE " +
             keyColumn + " = :CODE");
    q.setKeyLookup(true);
    q.setString("CODE", code);
    q.open();
    return q.eof() ? std::string() : q.asString(nameColumn);
}

bool powerState(db::Connection& conn, platform::Prompts* prompts, const char* table,
                const std::string& org, const std::string& item, const std::string& col) {
    db::Query q(&conn);
    // The column comes from the caller, so checkedIdentifier throws DatabaseError for anything but
    // letters, digits and underscores before it is pasted into the SQL text.
    q.add("SELECT " + checkedIdentifier(col) + " FROM " + table + " ");
    q.add(" WHERE ORG_ID=:ORG_ID");
    q.add(" AND  ITEM_NO=:ITEM_NO");
    // The item number is compared as written: only an integer can equal an
    // item (bound as text, "100.5" would be rounded to 101 by the engine).
    std::string number = text::trim(item);
    constexpr int64_t kNotANumber = INT64_MIN;
    int64_t n = text::toIntDef(number, kNotANumber);
    // Text that does not parse as an integer, such as "12a" or an empty string, denies without
    // running the query.
    if (n == kNotANumber)
        return false; // no row
    q.setKeyLookup(true);
    q.setString("ORG_ID", org);
    q.setInt("ITEM_NO", n);
    q.open();
    // No row or a NULL flag counts as 0 and denies silently; any other value, say 2, also denies
    // and shows the notice when prompts is not null.
    int64_t v = q.eof() || q.isNull(col) ? 0 : q.asInteger(col);
    if (v == 1)
        return true;
    if (v != 0 && prompts)
        prompts->info("輸入異常..!");
    return false;
}

} // namespace

std::string GetMaterialName(db::Connection& conn, const std::string& id) {
    return nameOf(conn, "MATERIAL_NAME", "MATERIAL", "MATERIAL_ID", id);
}

std::string GetEmployeeName(db::Connection& conn, const std::string& id) {
    return nameOf(conn, "EMPLOYEE_NAME", "EMPLOYEE", "EMPLOYEE_ID", id);
}

std::string GetProjName(db::Connection& conn, const std::string& id) {
    return nameOf(conn, "PROJ_NAME", "PROJ_ITEM", "PROJ_ID", id);
}

std::string GetCustName(db::Connection& conn, const std::string& id) {
    return nameOf(conn, "CORP_NAME", "CUSTOMER", "CORP_ID", id);
}

bool GetOrgPowerState(db::Connection& conn, platform::Prompts* prompts, const std::string& org,
                      const std::string& item, const std::string& col) {
    return powerState(conn, prompts, "ORG_POWER", org, item, col);
}

bool GetOrgPowerReportState(db::Connection& conn, platform::Prompts* prompts,
                            const std::string& org, const std::string& item,
                            const std::string& col) {
    return powerState(conn, prompts, "ORG_POWER_REPORT", org, item, col);
}

} // namespace services
