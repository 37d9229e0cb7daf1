#include "Store/Row.hpp"

#include "Store/DateText.hpp"

#include <sqlite3.h>

namespace platform::store {

void RowEncoder::putDate(const char* column, double unixSeconds) {
    values_.emplace_back(column, formatDate(unixSeconds));
}

ColumnIndex::ColumnIndex(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        if (const char* name = sqlite3_column_name(statement, i)) indexes_.emplace(name, i);
}

int ColumnIndex::operator[](const char* column) const {
    for (const auto& [address, index] : byAddress_)
        if (address == column) return index;
    const int index = (*this)[std::string_view(column)];
    byAddress_.emplace_back(column, index);
    return index;
}

int ColumnIndex::operator[](std::string_view column) const {
    const auto it = indexes_.find(column);
    if (it == indexes_.end()) throw DecodingError("no column named " + std::string(column));
    return it->second;
}

namespace {

[[noreturn]] void wrongKind(const char* column, const char* wanted) {
    throw DecodingError(std::string("column ") + column + " does not hold " + wanted);
}

} // namespace

int64_t Row::int64(const char* column) const {
    const int i = index_[column];
    if (sqlite3_column_type(statement_, i) != SQLITE_INTEGER) wrongKind(column, "an integer");
    return sqlite3_column_int64(statement_, i);
}

double Row::real(const char* column) const {
    const int i = index_[column];
    const int type = sqlite3_column_type(statement_, i);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) wrongKind(column, "a number");
    return sqlite3_column_double(statement_, i);
}

std::string_view Row::textView(const char* column, const char* wanted) const {
    const int i = index_[column];
    if (sqlite3_column_type(statement_, i) != SQLITE_TEXT) wrongKind(column, wanted);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, i));
    return std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(statement_, i)));
}

std::string Row::text(const char* column) const { return std::string(textView(column, "text")); }

double Row::date(const char* column) const {
    const auto parsed = parseDate(textView(column, "a date"));
    if (!parsed) wrongKind(column, "a date");
    return *parsed;
}

} // namespace platform::store
