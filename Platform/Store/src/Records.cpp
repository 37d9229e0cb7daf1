/*
 * Runs SQL through prepared statements that a Cursor owns and finalizes: Query prepares, binds and
 * steps them, and Row reads the current row. selectSQL writes one placeholder per filter
 * condition, in filter order, and Query::bind fills them in that order, so the two must get the
 * same Filter. RecordSaver builds an INSERT ... ON CONFLICT upsert for one list of columns and
 * keeps it prepared while successive encoders carry the same names in the same order, rebinding on
 * each save. Texts are bound without copying, so their owners must outlive the statement's steps.
 */
#include "Store/Records.hpp"

#include "Store/Schema.hpp"

#include "Log/Precondition.hpp"

#include "Sqlite.hpp"

#include <algorithm>
#include <cstring>

namespace platform::store {
namespace {

// Returns SQLite's result code for the caller to check; the index is 1-based. With SQLITE_STATIC
// SQLite keeps the caller's pointer, so the text must stay valid until the statement is rebound,
// reset with new bindings or finalized.
int bindEncoded(sqlite3_stmt* statement, int index, const EncodedValue& value) {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<T, int64_t>)
                return sqlite3_bind_int64(statement, index, v);
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(statement, index, v);
            else  // texts outlive the step that uses them
                return sqlite3_bind_text(statement, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        },
        value);
}

// Only the first statement in `sql` is compiled, since the tail pointer is not asked for. The
// returned Cursor owns the statement. On a failed prepare the statement is finalized, which does
// nothing when it is null, and the failure is thrown as the store's error.
std::unique_ptr<Cursor> prepare(Connection& connection, const std::string& sql) {
    sqlite3* db = ConnectionAccess::db(connection);
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwDatabaseError(db, rc);
    }
    try {
        return std::make_unique<Cursor>(db, statement);
    } catch (...) {
        sqlite3_finalize(statement);  // the cursor never took it
        throw;
    }
}

// INSERT of the encoder's columns that turns into an UPDATE of the row that
// already holds the key.
std::string upsertSQL(std::string_view table, const std::vector<std::string>& primaryKey, const RowEncoder& encoder) {
    // For table things, key {id} and encoder columns id, label this gives INSERT INTO "things"
    // ("id", "label") VALUES (?, ?) ON CONFLICT ("id") DO UPDATE SET "label" = excluded."label".
    // With only key columns it ends in DO NOTHING. Placeholders follow the encoder's order, which
    // save binds in.
    std::string names, placeholders, assignments, key;
    for (const auto& column : primaryKey) {
        bool given = false;
        for (const auto& entry : encoder.values()) given = given || column == entry.first;
        // A record without a value for a key column fails here, before any SQL is built.
        platform::precondition(given, "RecordSaver", "a record lacks a key column");
        key += (key.empty() ? "" : ", ") + quoteIdentifier(column);
    }
    for (const auto& entry : encoder.values()) {
        const std::string column = quoteIdentifier(entry.first);
        names += (names.empty() ? "" : ", ") + column;
        placeholders += placeholders.empty() ? "?" : ", ?";
        // The key's own columns already hold the record's values.
        if (std::find(primaryKey.begin(), primaryKey.end(), entry.first) == primaryKey.end())
            assignments += (assignments.empty() ? "" : ", ") + column + " = excluded." + column;
    }
    return "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + placeholders +
           ") ON CONFLICT (" + key + ") DO " + (assignments.empty() ? "NOTHING" : "UPDATE SET " + assignments);
}

} // namespace

// row_ reads through the cursor made just before it.
Query::Query(Connection& connection, const std::string& sql) : cursor_(prepare(connection, sql)), row_(*cursor_) {}

Query::~Query() = default;

// Placeholder i + 1 gets condition i. Strings are passed on as views into the filter, so
// bindEncoded binds them without a copy.
void Query::bind(const Filter& filter) {
    // The filter outlives the query's steps, so its texts are not copied.
    for (size_t i = 0; i < filter.size(); ++i) {
        const EncodedValue value =
            std::visit([](const auto& v) -> EncodedValue {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                    return std::string_view(v);
                else
                    return v;
            }, filter[i].value);
        check(cursor_->db, bindEncoded(cursor_->statement, static_cast<int>(i) + 1, value));
    }
}

// Returns true while a row is ready and false once the statement is done; any other code is thrown
// with the store's kind for it, such as busy, damaged or stopped.
bool Query::step() {
    const int rc = sqlite3_step(cursor_->statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwDatabaseError(cursor_->db, rc);
}

// `what` goes in unquoted, as SQL. A condition that is not an equality becomes LIKE, and an empty
// filter leaves out the WHERE. For example, what COUNT(*), table things and one equality on name
// give SELECT COUNT(*) FROM "things" WHERE "name" = ?.
std::string selectSQL(std::string_view what, std::string_view table, const Filter& filter) {
    std::string sql = "SELECT " + std::string(what) + " FROM " + quoteIdentifier(table);
    for (size_t i = 0; i < filter.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += quoteIdentifier(filter[i].column);
        sql += filter[i].op == Condition::Op::equal ? " = ?" : " LIKE ?";
    }
    return sql;
}


// An aggregate without GROUP BY always yields one row, so a single step is enough; the alias lets
// the row be read by name.
int64_t count(Connection& connection, std::string_view table, const Filter& filter) {
    Query query(connection, selectSQL("COUNT(*) AS \"count\"", table, filter));
    query.bind(filter);
    query.step();
    return query.row().int64("count");
}

// Dates are stored as text, so MAX compares their texts. The result is null when no row matches or
// every value is null, and that gives nullopt.
std::optional<double> maximumDate(Connection& connection, std::string_view table, std::string_view column,
                                  const Filter& filter) {
    const std::string quoted = quoteIdentifier(column);
    Query query(connection, selectSQL("MAX(" + quoted + ") AS \"maximum\"", table, filter));
    query.bind(filter);
    query.step();
    if (query.row().isNull("maximum")) return std::nullopt;
    if (const auto newest = query.row().dateIfAny("maximum")) return newest;
    // A value that is no date sorts among the dates by its text; the newest
    // value that is one is the answer. Only a damaged row takes this path.
    Query ordered(connection, selectSQL(quoted + " AS \"value\"", table, filter) + " ORDER BY " + quoted + " DESC");
    ordered.bind(filter);
    while (ordered.step())
        if (const auto date = ordered.row().dateIfAny("value")) return date;
    return std::nullopt;
}

// sqlite3_changes counts the rows changed by the connection's latest statement, here this DELETE.
int deleteAll(Connection& connection, std::string_view table) {
    Query query(connection, "DELETE FROM " + quoteIdentifier(table));
    query.step();
    return sqlite3_changes(ConnectionAccess::db(connection));
}

// LIMIT 1 stops at the first row, so the answer is whether one step finds a row.
bool isEmpty(Connection& connection, std::string_view table) {
    // From the table itself: an index that disagrees with it must not hide its rows.
    Query query(connection, "SELECT 1 AS \"any\" FROM " + quoteIdentifier(table) + " NOT INDEXED LIMIT 1");
    return !query.step();
}

// The prepared save for one list of columns.
struct RecordSaver::Statements {
    // The name pointers the upsert was built for, compared with later encoders by address and then
    // by content.
    std::vector<const char*> columns;
    Query upsert;
};

// The key becomes the upsert's conflict target, so it cannot be empty.
RecordSaver::RecordSaver(Connection& connection, std::string table, std::vector<std::string> primaryKey)
    : connection_(connection), table_(std::move(table)), primaryKey_(std::move(primaryKey)) {
    platform::precondition(!primaryKey_.empty(), "RecordSaver", "saving needs a primary key");
}

RecordSaver::~RecordSaver() = default;

void RecordSaver::save(const RowEncoder& encoder) {
    const auto& values = encoder.values();
    // Order counts: an encoder with columns (label, id) after one with (id, label) builds a new
    // statement, because the placeholders would bind the wrong values.
    const auto sameColumns = [&] {
        const auto& columns = statements_->columns;
        if (columns.size() != values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (columns[i] != values[i].first && std::strcmp(columns[i], values[i].first) != 0) return false;
        return true;
    };
    if (!statements_ || !sameColumns()) {
        std::vector<const char*> columns;
        for (const auto& entry : values) columns.push_back(entry.first);
        // Replacing the old Statements destroys its Query, which finalizes the statement that is
        // no longer needed.
        statements_.reset(new Statements{std::move(columns), Query(connection_, upsertSQL(table_, primaryKey_, encoder))});
    }
    const Cursor& cursor = *statements_->upsert.cursor_;
    // Rebinding a statement left stepped by the last save would be refused, so it is reset first.
    sqlite3_reset(cursor.statement);
    int index = 1;
    for (const auto& entry : values) check(cursor.db, bindEncoded(cursor.statement, index++, entry.second));
    // An upsert returns no row, so the step returns false, and a failure such as a constraint
    // violation throws.
    statements_->upsert.step();
}

} // namespace platform::store
