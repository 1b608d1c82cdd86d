/*
 * Two ways of answering the same schema questions. LiveSchema asks the database through two
 * queries: statements_ serves existence probes and runs statements, and catalogue_ serves
 * catalogue listings. PlanSchema runs nothing. Its run records the tables, indices, columns and
 * triggers a statement would create, keyed by upper-cased names, and its answers check those
 * records first and then fall back to db_. This lets a plan be traced step by step as if earlier
 * statements had already taken effect.
 */
#include "SchemaAccess.h"

#include <algorithm>

#include "Probes.h"
#include "platform/text/Text.h"

namespace schema {

bool LiveSchema::tableExists(const std::string& table) {
    return searchTable(statements_, table);
}

bool LiveSchema::indexExists(const std::string& index) {
    return searchIndex(statements_, index);
}

bool LiveSchema::triggerExists(const std::string& table, const std::string& trigger) {
    return searchTrigger(statements_, table, trigger);
}

bool LiveSchema::columnExists(const std::string& table, const std::string& column) {
    return searchColumn(statements_, table, column);
}

// Names are trimmed because the catalogue's name column is fixed-width and comes back padded.
std::vector<std::string> LiveSchema::relationsWith(const std::string& column) {
    catalogue_.close();
    catalogue_.clear();
    catalogue_.add("SELECT RDB$RELATION_NAME FROM RDB$RELATION_FIELDS ");
    catalogue_.add(" WHERE RDB$FIELD_NAME = :FIELD_NAME ");
    // In name order, so that a plan lists them as the upgrade then meets them.
    catalogue_.add(" ORDER BY RDB$RELATION_NAME");
    catalogue_.setKeyLookup(true);
    catalogue_.setString("FIELD_NAME", text::upper(column));
    std::vector<std::string> out;
    for (catalogue_.open(); !catalogue_.eof(); catalogue_.next())
        out.push_back(text::trim(catalogue_.asString("RDB$RELATION_NAME")));
    catalogue_.close();
    return out;
}

// Reports the declared size of PROD_SCALE from the result's field list, or 0 when no field is
// reported.
int LiveSchema::prodScaleLength() {
    catalogue_.close();
    catalogue_.clear();
    catalogue_.add("SELECT FIRST 1 PROD_SCALE FROM PRODUCT ");
    catalogue_.open(); // the field's size is known whether or not a row came back
    int size = catalogue_.fields().empty() ? 0 : catalogue_.fields()[0].size;
    catalogue_.close();
    return size;
}

// Parameter checking is off for PSQL statements, so their body text is sent as written rather than
// scanned for :name parameters.
void LiveSchema::load(db::Query& q, const Statement& s) {
    q.close();
    q.clear();
    q.setParamCheck(!s.psql);
    q.setSql(s.sql);
    for (const auto& [name, value] : s.params)
        q.setValue(name, value);
}

bool LiveSchema::rowExists(const Statement& check) {
    load(statements_, check);
    statements_.setKeyLookup(true);
    statements_.open();
    bool any = !statements_.eof();
    statements_.close();
    return any;
}

void LiveSchema::run(const Statement& change) {
    load(statements_, change);
    statements_.exec();
    // Switches checking back on after a PSQL statement, so later uses of statements_ start from
    // the default.
    statements_.setParamCheck(true);
}

bool PlanSchema::tableExists(const std::string& table) {
    return tables_.count(text::upper(table)) || db_.tableExists(table);
}

bool PlanSchema::indexExists(const std::string& index) {
    return indices_.count(text::upper(index)) || db_.indexExists(index);
}

bool PlanSchema::triggerExists(const std::string& table, const std::string& trigger) {
    return triggers_.count({text::upper(table), text::upper(trigger)}) ||
           db_.triggerExists(table, trigger);
}

// A table created in the plan answers from its catalogue column list alone, without consulting
// db_; otherwise the database decides.
bool PlanSchema::columnExists(const std::string& table, const std::string& column) {
    std::string t = text::upper(table), c = text::upper(column);
    if (columns_.count({t, c}))
        return true;
    auto it = tables_.find(t);
    if (it != tables_.end())
        return std::find(it->second.begin(), it->second.end(), c) != it->second.end();
    return db_.columnExists(table, column);
}

std::vector<std::string> PlanSchema::relationsWith(const std::string& column) {
    std::vector<std::string> out = db_.relationsWith(column);
    std::string c = text::upper(column);
    for (const auto& [t, cols] : tables_)
        if (std::find(cols.begin(), cols.end(), c) != cols.end())
            out.push_back(t);
    for (const auto& [t, added] : columns_)
        if (added == c)
            out.push_back(t);
    // In name order, as the database lists them.
    std::sort(out.begin(), out.end());
    // Sorting then erasing duplicates drops a table reported both by the database and by the plan.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The plan records no rows or field sizes, so these two questions go straight to db_.
int PlanSchema::prodScaleLength() {
    return db_.prodScaleLength();
}

bool PlanSchema::rowExists(const Statement& check) {
    return db_.rowExists(check);
}

void PlanSchema::run(const Statement& change) {
    std::string object = text::upper(change.object);
    switch (change.effect) {
    // The planned table's columns come from catalogueTable, so columnExists can answer for it
    // later.
    case Statement::Effect::CreateTable: {
        std::vector<std::string> cols;
        for (const auto& c : catalogueTable(change.object).columns)
            cols.push_back(c.name);
        tables_[object] = std::move(cols);
        break;
    }
    case Statement::Effect::CreateIndex:
        indices_.insert(object);
        break;
    case Statement::Effect::AddColumn:
        // On a missing table the addition fails (and the adder goes on).
        if (tableExists(change.object))
            columns_.insert({object, text::upper(change.column)});
        break;
    case Statement::Effect::CreateTrigger:
        // For triggers the statement's column field carries the trigger name, recorded as a
        // (table, trigger) pair to match triggerExists.
        triggers_.insert({object, text::upper(change.column)});
        break;
    case Statement::Effect::None:
        break;
    }
}

} // namespace schema
