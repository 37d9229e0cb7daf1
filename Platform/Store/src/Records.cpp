#include "Store/Records.hpp"

#include "Store/Schema.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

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

} // namespace

Query::Query(SQLite::Database& db, const std::string& sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement_);
        throw SQLite::Exception(db.getHandle(), rc);
    }
}

Query::~Query() { sqlite3_finalize(statement_); }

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
        if (const int rc = bindEncoded(statement_, static_cast<int>(i) + 1, value); rc != SQLITE_OK)
            throw SQLite::Exception(db_.getHandle(), rc);
    }
}

bool Query::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_.getHandle(), rc);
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


int64_t count(SQLite::Database& db, std::string_view table, const Filter& filter) {
    Query query(db, selectSQL("COUNT(*)", table, filter));
    query.bind(filter);
    query.step();
    return sqlite3_column_int64(query.handle(), 0);
}

std::optional<std::string> maximumText(SQLite::Database& db, std::string_view table, std::string_view column,
                                       const Filter& filter) {
    Query query(db, selectSQL("MAX(" + quoteIdentifier(column) + ")", table, filter));
    query.bind(filter);
    query.step();
    if (sqlite3_column_type(query.handle(), 0) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.handle(), 0));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(query.handle(), 0)));
}

int deleteAll(SQLite::Database& db, std::string_view table) {
    return db.exec("DELETE FROM " + quoteIdentifier(table));
}

// The prepared UPDATE and INSERT for one list of columns.
struct RecordSaver::Statements {
    std::vector<const char*> columns;
    std::vector<size_t> keyPositions;  // positions of the key columns among `columns`
    Query update;
    Query insert;
};

RecordSaver::RecordSaver(SQLite::Database& db, std::string table, std::vector<std::string> primaryKey)
    : db_(db), table_(std::move(table)), primaryKey_(std::move(primaryKey)) {
    if (primaryKey_.empty()) throw std::invalid_argument("saving needs a primary key: " + table_);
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
            if (position == columns.size()) throw std::invalid_argument("record lacks key column " + key);
            keyPositions.push_back(position);
            where += where.empty() ? " WHERE " : " AND ";
            where += quoteIdentifier(key) + " = ?";
        }
        const std::string quotedTable = quoteIdentifier(table_);
        statements_.reset(new Statements{
            std::move(columns), std::move(keyPositions),
            Query(db_, "UPDATE " + quotedTable + " SET " + assignments + where),
            Query(db_, "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + placeholders + ")")});
    }

    const auto run = [this](Query& query, auto&& bindAll) {
        sqlite3_stmt* statement = query.handle();
        sqlite3_reset(statement);
        int index = 1;
        const auto bind = [&](const EncodedValue& value) {
            if (const int rc = bindEncoded(statement, index++, value); rc != SQLITE_OK)
                throw SQLite::Exception(db_.getHandle(), rc);
        };
        bindAll(bind);
        query.step();
        return sqlite3_changes(db_.getHandle());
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
