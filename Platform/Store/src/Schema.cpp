#include "Store/Schema.hpp"

#include <stdexcept>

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

void createTable(SQLite::Database& db, const TableDefinition& table) {
    if (table.columns.empty()) throw std::invalid_argument("table without columns: " + table.name);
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
    db.exec(sql);
}

void createIndex(SQLite::Database& db, std::string_view index, std::string_view table,
                 const std::vector<std::string>& columns, bool unique) {
    db.exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + quoteIdentifier(index) +
            " ON " + quoteIdentifier(table) + " (" + quotedList(columns) + ")");
}

} // namespace platform::store
