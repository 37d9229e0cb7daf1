#include "Store/Records.hpp"

#include "Store/Schema.hpp"

#include <SQLiteCpp/Statement.h>

#include <cstring>
#include <stdexcept>

namespace platform::store {
namespace {

void bindValue(SQLite::Statement& statement, int index, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                statement.bind(index);
            else if constexpr (std::is_same_v<T, std::string>)
                statement.bindNoCopy(index, v);  // the value outlives the step
            else
                statement.bind(index, v);
        },
        value);
}

} // namespace

namespace detail {

std::string selectSQL(std::string_view what, std::string_view table, const Filter& filter) {
    std::string sql = "SELECT " + std::string(what) + " FROM " + quoteIdentifier(table);
    for (size_t i = 0; i < filter.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += quoteIdentifier(filter[i].column);
        sql += filter[i].op == Condition::Op::equal ? " = ?" : " LIKE ?";
    }
    return sql;
}

void bindFilter(SQLite::Statement& statement, const Filter& filter) {
    for (size_t i = 0; i < filter.size(); ++i) bindValue(statement, static_cast<int>(i) + 1, filter[i].value);
}

} // namespace detail

int64_t count(SQLite::Database& db, std::string_view table, const Filter& filter) {
    SQLite::Statement query(db, detail::selectSQL("COUNT(*)", table, filter));
    detail::bindFilter(query, filter);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::optional<std::string> maximumText(SQLite::Database& db, std::string_view table, std::string_view column,
                                       const Filter& filter) {
    SQLite::Statement query(db, detail::selectSQL("MAX(" + quoteIdentifier(column) + ")", table, filter));
    detail::bindFilter(query, filter);
    query.executeStep();
    const auto value = query.getColumn(0);
    if (value.isNull()) return std::nullopt;
    return std::string(value.getText(), static_cast<size_t>(value.getBytes()));
}

int deleteAll(SQLite::Database& db, std::string_view table) {
    return db.exec("DELETE FROM " + quoteIdentifier(table));
}

// The prepared UPDATE and INSERT for one list of columns.
struct RecordSaver::Statements {
    std::vector<const char*> columns;
    std::vector<size_t> keyPositions;  // positions of the key columns among `columns`
    SQLite::Statement update;
    SQLite::Statement insert;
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
            SQLite::Statement(db_, "UPDATE " + quotedTable + " SET " + assignments + where),
            SQLite::Statement(db_, "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + placeholders + ")")});
    }

    auto& update = statements_->update;
    update.reset();
    int index = 1;
    for (const auto& entry : values) bindValue(update, index++, entry.second);
    for (size_t position : statements_->keyPositions) bindValue(update, index++, values[position].second);
    if (update.exec() > 0) return;

    auto& insert = statements_->insert;
    insert.reset();
    index = 1;
    for (const auto& entry : values) bindValue(insert, index++, entry.second);
    insert.exec();
}

} // namespace platform::store
