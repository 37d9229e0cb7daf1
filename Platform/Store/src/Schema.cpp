#include "Store/Schema.hpp"

#include "Store/Records.hpp"

#include "Store/StoreError.hpp"

#include "Log/Precondition.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace platform::store {
namespace {

// Gives "a", "b" for {a, b}, and an empty string for no names.
std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(name);
    }
    return list;
}

} // namespace

// An embedded double quote is doubled, so a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// IF NOT EXISTS leaves a table that is already there untouched, whatever its layout, which is why
// requireLayout checks it separately. The things definition gives CREATE TABLE IF NOT EXISTS
// "things" ("id" INTEGER, "label" TEXT, PRIMARY KEY ("id")). The declared type goes in unquoted.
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

// An index that already has this name is kept as it is, even when its columns or uniqueness
// differ.
void createIndex(Connection& connection, std::string_view index, std::string_view table,
                 const std::vector<std::string>& columns, bool unique) {
    connection.execute(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + quoteIdentifier(index) +
            " ON " + quoteIdentifier(table) + " (" + quotedList(columns) + ")");
}

namespace {

// SQLite's type affinity of a declared column type, by its documented rules.
enum class Affinity { integer, text, blob, real, numeric };

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The checks run in SQLite's order, so INT wins over the others: BIGINT gives integer, VARCHAR(20)
// text, an empty type blob, DOUBLE real and DECIMAL numeric.
Affinity affinityOf(std::string_view declared) {
    const std::string type = upper(declared);
    const auto has = [&](std::string_view word) { return type.find(word) != std::string::npos; };
    if (has("INT")) return Affinity::integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::text;
    if (has("BLOB") || type.empty()) return Affinity::blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::real;
    return Affinity::numeric;
}

struct PresentColumn {
    std::string declaredType;
    bool notNull = false;
    bool hasDefault = false;
    bool inPrimaryKey = false;
};

// Whether some constraint makes exactly `key` unique, as an upsert's
// conflict target needs: the primary key, or a unique index that is not
// partial (the same columns in any order).
bool hasUniqueKey(Connection& connection, const std::string& table, const std::set<std::string, std::less<>>& primaryKey,
                  const std::vector<std::string>& key) {
    // The columns are compared as sets, so a key on (id, label) matches an index on (label, id).
    const std::set<std::string, std::less<>> wanted(key.begin(), key.end());
    if (primaryKey == wanted) return true;
    std::vector<std::string> uniqueIndexes;
    {
        // A bound filter must outlive the query's steps: its texts are not copied.
        const Filter ofTable{Condition::equals("table", table)};
        // unique is a keyword, so it is quoted and given another name for Row to read.
        Query indexes(connection, "SELECT name, \"unique\" AS isUnique, partial FROM pragma_index_list(?)");
        indexes.bind(ofTable);
        while (indexes.step())
            if (indexes.row().int64("isUnique") != 0 && indexes.row().int64("partial") == 0)
                uniqueIndexes.push_back(indexes.row().text("name"));
    }
    for (const auto& index : uniqueIndexes) {
        std::set<std::string, std::less<>> columns;
        bool byName = true;
        const Filter ofIndex{Condition::equals("index", index)};
        Query info(connection, "SELECT name FROM pragma_index_info(?)");
        info.bind(ofIndex);
        while (info.step()) {
            if (info.row().isNull("name")) byName = false;  // an expression
            else columns.insert(info.row().text("name"));
        }
        // An index with an expression column never counts, even when its named columns match.
        if (byName && columns == wanted) return true;
    }
    return false;
}

} // namespace

// Returns without a check when no object has the name, since there is then no layout to refuse. A
// view or any other object of that name is refused, and every other mismatch throws a layout
// StoreError that names the table.
void requireLayout(Connection& connection, const TableDefinition& table) {
    const Filter named{Condition::equals("name", table.name)};
    // sqlite_master lists indexes, views and triggers as well as tables, so this finds any object
    // of that name.
    if (count(connection, "sqlite_master", named) == 0) return;
    const std::string quoted = quoteIdentifier(table.name);
    if (!tableExists(connection, table.name)) throw StoreError(StoreError::Kind::layout, quoted + " is not a table");
    std::map<std::string, PresentColumn, std::less<>> present;
    std::set<std::string, std::less<>> primaryKey;
    {
        Query columns(connection, "SELECT name, type, \"notnull\" AS required, dflt_value IS NOT NULL AS hasDefault, pk "
                                  "FROM pragma_table_info(?)");
        columns.bind(named);  // the same single value: the table's name
        while (columns.step()) {
            const auto& row = columns.row();
            const std::string name = row.text("name");
            // A NULL type is taken as an empty type, which affinityOf counts as blob, so an
            // untyped column fails any typed definition.
            present[name] = {row.isNull("type") ? std::string() : row.text("type"), row.int64("required") != 0,
                             row.int64("hasDefault") != 0, row.int64("pk") != 0};
            // pk is non-zero for each column of the table's declared primary key, giving the set
            // that hasUniqueKey compares first.
            if (row.int64("pk") != 0) primaryKey.insert(name);
        }
    }
    const auto refuse = [&](const std::string& why) { throw StoreError(StoreError::Kind::layout, "table " + quoted + " " + why); };
    // Every missing column is gathered first, in definition order, so one error names all of them.
    std::string missing;
    for (const auto& column : table.columns)
        if (!present.contains(column.name)) missing += (missing.empty() ? "" : ", ") + column.name;
    if (!missing.empty()) refuse("lacks " + missing);
    // A value keeps the kind it is saved as only in a column of the same affinity.
    for (const auto& column : table.columns) {
        const auto& declared = present.at(column.name).declaredType;
        // Declared id TEXT against a definition of INTEGER is refused, while BIGINT against
        // INTEGER passes, both being integer.
        if (affinityOf(declared) != affinityOf(column.declaredType))
            refuse("declares " + column.name + " as " + (declared.empty() ? std::string("untyped") : declared) +
                   ", not as " + column.declaredType);
    }
    // Every save would fail on a column that it does not fill and that takes
    // no NULL; a lone INTEGER primary key is the row's number, filled by the
    // database itself.
    for (const auto& [name, column] : present) {
        const bool defined = std::any_of(table.columns.begin(), table.columns.end(),
                                         [&](const ColumnDefinition& c) { return c.name == name; });
        // Only a single-column key declared exactly INTEGER, in any case, is the row's number; a
        // BIGINT key does not count and must be filled.
        const bool rowNumber = column.inPrimaryKey && primaryKey.size() == 1 && upper(column.declaredType) == "INTEGER";
        if (!defined && column.notNull && !column.hasDefault && !rowNumber)
            refuse("requires " + name + ", which saves do not fill");
    }
    // A definition without a primary key skips this check.
    if (!table.primaryKey.empty() && !hasUniqueKey(connection, table.name, primaryKey, table.primaryKey))
        refuse("has no unique key on (" + quotedList(table.primaryKey) + ")");
}

// Only objects of type table count, so a view or index of the name gives false.
bool tableExists(Connection& connection, std::string_view table) {
    return count(connection, "sqlite_master",
                 {Condition::equals("type", std::string("table")), Condition::equals("name", std::string(table))}) > 0;
}

} // namespace platform::store
