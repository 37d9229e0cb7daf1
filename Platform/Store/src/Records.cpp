#include "Store/Records.hpp"

#include "Store/Schema.hpp"

#include "Log/Precondition.hpp"

#include "Sqlite.hpp"

#include <cstring>

namespace platform::store {
namespace {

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

} // namespace

Query::Query(Connection& connection, const std::string& sql) : cursor_(prepare(connection, sql)), row_(*cursor_) {}

Query::~Query() = default;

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

bool Query::step() {
    const int rc = sqlite3_step(cursor_->statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwDatabaseError(cursor_->db, rc);
}

std::string selectSQL(std::string_view what, std::string_view table, const Filter& filter) {
    std::string sql = "SELECT " + std::string(what) + " FROM " + quoteIdentifier(table);
    for (size_t i = 0; i < filter.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += quoteIdentifier(filter[i].column);
        sql += filter[i].op == Condition::Op::equal ? " = ?" : " LIKE ?";
    }
    return sql;
}


int64_t count(Connection& connection, std::string_view table, const Filter& filter) {
    Query query(connection, selectSQL("COUNT(*) AS \"count\"", table, filter));
    query.bind(filter);
    query.step();
    return query.row().int64("count");
}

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

int deleteAll(Connection& connection, std::string_view table) {
    Query query(connection, "DELETE FROM " + quoteIdentifier(table));
    query.step();
    return sqlite3_changes(ConnectionAccess::db(connection));
}

// The prepared UPDATE and INSERT for one list of columns.
struct RecordSaver::Statements {
    std::vector<const char*> columns;
    std::vector<size_t> keyPositions;  // positions of the key columns among `columns`
    Query update;
    Query insert;
};

RecordSaver::RecordSaver(Connection& connection, std::string table, std::vector<std::string> primaryKey)
    : connection_(connection), table_(std::move(table)), primaryKey_(std::move(primaryKey)) {
    platform::precondition(!primaryKey_.empty(), "RecordSaver", "saving needs a primary key");
}

RecordSaver::~RecordSaver() = default;

void RecordSaver::save(const RowEncoder& encoder) {
    const auto& values = encoder.values();
    const auto sameColumns = [&] {
        if (statements_->columns.size() != values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (std::strcmp(statements_->columns[i], values[i].first) != 0) return false;
        return true;
    };
    if (!statements_ || !sameColumns()) {
        std::vector<const char*> columns;
        std::string assignments, names, placeholders, where;
        for (const auto& [column, value] : values) {
            columns.push_back(column);
            if (!names.empty()) {
                assignments += ", ";
                names += ", ";
                placeholders += ", ";
            }
            assignments += quoteIdentifier(column) + " = ?";
            names += quoteIdentifier(column);
            placeholders += "?";
        }
        std::vector<size_t> keyPositions;
        for (const auto& key : primaryKey_) {
            size_t position = 0;
            while (position < columns.size() && key != columns[position]) ++position;
            platform::precondition(position < columns.size(), "RecordSaver", "a record lacks a key column");
            keyPositions.push_back(position);
            where += where.empty() ? " WHERE " : " AND ";
            where += quoteIdentifier(key) + " = ?";
        }
        const std::string quotedTable = quoteIdentifier(table_);
        statements_.reset(new Statements{
            std::move(columns), std::move(keyPositions),
            Query(connection_, "UPDATE " + quotedTable + " SET " + assignments + where),
            Query(connection_, "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + placeholders + ")")});
    }

    const auto run = [](Query& query, auto&& bindAll) {
        const Cursor& cursor = *query.cursor_;
        sqlite3_reset(cursor.statement);
        int index = 1;
        const auto bind = [&](const EncodedValue& value) { check(cursor.db, bindEncoded(cursor.statement, index++, value)); };
        bindAll(bind);
        query.step();
        return sqlite3_changes(cursor.db);
    };
    const auto& keys = statements_->keyPositions;
    const int updated = run(statements_->update, [&](auto& bind) {
        for (const auto& entry : values) bind(entry.second);
        for (size_t position : keys) bind(values[position].second);
    });
    if (updated > 0) return;
    run(statements_->insert, [&](auto& bind) {
        for (const auto& entry : values) bind(entry.second);
    });
}

} // namespace platform::store
