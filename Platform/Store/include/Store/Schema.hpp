#pragma once

#include "Store/Connection.hpp"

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
    std::vector<ColumnDefinition> columns;  // at least one (checked)
    std::vector<std::string> primaryKey;  // empty: rows are keyed by rowid only
};

// "name" with inner quotes doubled. Only for the program's own table and
// column names: values are always bound, never written into SQL.
std::string quoteIdentifier(std::string_view name);

// CREATE TABLE IF NOT EXISTS: a file that already holds the table is left as it is.
void createTable(Connection& connection, const TableDefinition& table);

// CREATE [UNIQUE] INDEX IF NOT EXISTS on the given columns.
void createIndex(Connection& connection, std::string_view index, std::string_view table,
                 const std::vector<std::string>& columns, bool unique = false);

// Whether the database holds a table of that name.
bool tableExists(Connection& connection, std::string_view table);

// Throws StoreError (layout) when the database holds something of the
// table's name that saves and reads of the definition cannot rely on: not a
// table; a column of the definition missing, or declared with another type
// affinity (a value would be stored as another kind); another column that
// takes no NULL and has no default (no save fills it); no unique key on the
// definition's primary key (a save updates the row that holds its key).
// Other columns may come with it. Nothing of that name passes: creation
// makes it.
void requireLayout(Connection& connection, const TableDefinition& table);

} // namespace platform::store
