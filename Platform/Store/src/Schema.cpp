#include "Store/Schema.hpp"

#include "Store/Records.hpp"

#include "Store/StoreError.hpp"

#include "Log/Precondition.hpp"

#include <set>

namespace platform::store {
namespace {

std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(name);
    }
    return list;
}

} // namespace

std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void createTable(Connection& connection, const TableDefinition& table) {
    platform::precondition(!table.columns.empty(), "createTable", "a table needs at least one column");
    std::string sql = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(table.name) + " (";
    bool first = true;
    for (const auto& column : table.columns) {
        if (!first) sql += ", ";
        first = false;
        sql += quoteIdentifier(column.name) + " " + column.declaredType;
        if (column.notNull) sql += " NOT NULL";
    }
    if (!table.primaryKey.empty()) sql += ", PRIMARY KEY (" + quotedList(table.primaryKey) + ")";
    sql += ")";
    connection.execute(sql);
}

void createIndex(Connection& connection, std::string_view index, std::string_view table,
                 const std::vector<std::string>& columns, bool unique) {
    connection.execute(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + quoteIdentifier(index) +
            " ON " + quoteIdentifier(table) + " (" + quotedList(columns) + ")");
}

void requireLayout(Connection& connection, const TableDefinition& table) {
    const Filter named{Condition::equals("name", table.name)};
    if (count(connection, "sqlite_master", named) == 0) return;
    if (!tableExists(connection, table.name))
        throw StoreError(StoreError::Kind::layout, quoteIdentifier(table.name) + " is not a table");
    std::set<std::string, std::less<>> present;
    Query columns(connection, "SELECT name FROM pragma_table_info(?)");
    columns.bind(named);  // the same single value: the table's name
    while (columns.step()) present.insert(columns.row().text("name"));
    std::string missing;
    for (const auto& column : table.columns)
        if (!present.contains(column.name)) missing += (missing.empty() ? "" : ", ") + column.name;
    if (!missing.empty())
        throw StoreError(StoreError::Kind::layout, "table " + quoteIdentifier(table.name) + " lacks " + missing);
}

bool tableExists(Connection& connection, std::string_view table) {
    return count(connection, "sqlite_master",
                 {Condition::equals("type", std::string("table")), Condition::equals("name", std::string(table))}) > 0;
}

} // namespace platform::store
