#pragma once

#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::store {

struct ColumnDefinition {
    std::string name;
    std::string declaredType;  // "INTEGER", "TEXT", "DOUBLE", "DATETIME", ...
    bool notNull = true;
};

struct TableDefinition {
    std::string name;
    std::vector<ColumnDefinition> columns;
    std::vector<std::string> primaryKey;  // empty: rows are keyed by rowid only
};

// "name" with inner quotes doubled. Only for the program's own table and
// column names: values are always bound, never written into SQL.
std::string quoteIdentifier(std::string_view name);

// CREATE TABLE IF NOT EXISTS: a file that already holds the table is left as it is.
void createTable(SQLite::Database& db, const TableDefinition& table);

// CREATE [UNIQUE] INDEX IF NOT EXISTS on the given columns.
void createIndex(SQLite::Database& db, std::string_view index, std::string_view table,
                 const std::vector<std::string>& columns, bool unique = false);

} // namespace platform::store
