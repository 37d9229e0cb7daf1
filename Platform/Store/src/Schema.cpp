#include "Store/Schema.hpp"

#include "Store/Records.hpp"

#include "Log/Precondition.hpp"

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

bool tableExists(Connection& connection, std::string_view table) {
    return count(connection, "sqlite_master",
                 {Condition::equals("type", std::string("table")), Condition::equals("name", std::string(table))}) > 0;
}

} // namespace platform::store
