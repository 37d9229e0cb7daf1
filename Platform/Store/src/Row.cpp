#include "Store/Row.hpp"

#include "Store/DateText.hpp"

#include <sqlite3.h>

namespace platform::store {

void RowEncoder::putDate(const char* column, double unixSeconds) {
    values_.emplace_back(column, formatDate(unixSeconds));
}

ColumnIndex::ColumnIndex(const SQLite::Statement& statement) {
    for (int i = 0; i < statement.getColumnCount(); ++i) indexes_.emplace(statement.getColumnName(i), i);
}

int ColumnIndex::operator[](std::string_view column) const {
    const auto it = indexes_.find(column);
    if (it == indexes_.end()) throw DecodingError("no column named " + std::string(column));
    return it->second;
}

namespace {

[[noreturn]] void wrongKind(std::string_view column, const char* wanted) {
    throw DecodingError("column " + std::string(column) + " does not hold " + wanted);
}

} // namespace

int64_t Row::int64(std::string_view column) const {
    const auto value = statement_.getColumn(index_[column]);
    if (value.getType() != SQLITE_INTEGER) wrongKind(column, "an integer");
    return value.getInt64();
}

double Row::real(std::string_view column) const {
    const auto value = statement_.getColumn(index_[column]);
    const int type = value.getType();
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) wrongKind(column, "a number");
    return value.getDouble();
}

std::string Row::text(std::string_view column) const {
    const auto value = statement_.getColumn(index_[column]);
    if (value.getType() != SQLITE_TEXT) wrongKind(column, "text");
    return std::string(value.getText(), static_cast<size_t>(value.getBytes()));
}

double Row::date(std::string_view column) const {
    const auto value = statement_.getColumn(index_[column]);
    if (value.getType() != SQLITE_TEXT) wrongKind(column, "a date");
    const auto parsed = parseDate(std::string_view(value.getText(), static_cast<size_t>(value.getBytes())));
    if (!parsed) wrongKind(column, "a date");
    return *parsed;
}

} // namespace platform::store
