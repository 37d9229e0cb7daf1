/*
 * Reads the current result row's columns by name. Each read checks the kind SQLite stored before
 * converting, and throws a decoding StoreError instead of letting SQLite coerce the value.
 * ColumnIndex maps names to positions once per statement and remembers later lookups by the name's
 * address. Dates are written as text with formatDateCharacters and read back with parseDate, so a
 * date column holds text.
 */
#include "Store/Row.hpp"

#include "Store/DateText.hpp"

#include "Sqlite.hpp"

namespace platform::store {

// The column name is kept as the caller's pointer, and the date becomes its text form.
void RowEncoder::putDate(const char* column, double unixSeconds) {
    values_.emplace_back(column, formatDateCharacters(unixSeconds));
}

// Columns without a name are skipped. Where two columns share a name, emplace keeps the first
// one's position.
ColumnIndex::ColumnIndex(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        if (const char* name = sqlite3_column_name(statement, i)) indexes_.emplace(name, i);
}

// A miss looks the name up by content and then remembers this address. Another pointer to the same
// text gets its own entry, and an unknown name throws before anything is remembered.
int ColumnIndex::operator[](const char* column) const {
    for (const auto& [address, index] : byAddress_)
        if (address == column) return index;
    const int index = (*this)[std::string_view(column)];
    byAddress_.emplace_back(column, index);
    return index;
}

// The transparent hash and equal_to<> let a string_view be looked up without building a
// std::string.
int ColumnIndex::operator[](std::string_view column) const {
    const auto it = indexes_.find(column);
    if (it == indexes_.end()) throwDecodingError("no column named " + std::string(column));
    return it->second;
}

namespace {

[[noreturn]] void wrongKind(const char* column, const char* wanted) {
    throwDecodingError(std::string("column ") + column + " does not hold " + wanted);
}

} // namespace

// Only integer storage passes, so a REAL 1.0 is refused rather than truncated.
int64_t Row::int64(const char* column) const {
    const int i = cursor_->index[column];
    if (sqlite3_column_type(cursor_->statement, i) != SQLITE_INTEGER) wrongKind(column, "an integer");
    return sqlite3_column_int64(cursor_->statement, i);
}

// Integers pass too, and sqlite3_column_double converts them.
double Row::real(const char* column) const {
    const int i = cursor_->index[column];
    const int type = sqlite3_column_type(cursor_->statement, i);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) wrongKind(column, "a number");
    return sqlite3_column_double(cursor_->statement, i);
}

// SQLite may move or free the view's bytes at the next step, reset or conversion of this column.
// The length is read after the pointer, so it describes the bytes returned, and a null pointer
// reads as empty text.
std::string_view Row::textView(const char* column, const char* wanted) const {
    const int i = cursor_->index[column];
    if (sqlite3_column_type(cursor_->statement, i) != SQLITE_TEXT) wrongKind(column, wanted);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(cursor_->statement, i));
    return std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(cursor_->statement, i)));
}

std::string Row::text(const char* column) const { return std::string(textView(column, "text")); }

// Throws when the column holds no text or text that parseDate does not accept.
double Row::date(const char* column) const {
    const auto parsed = parseDate(textView(column, "a date"));
    if (!parsed) wrongKind(column, "a date");
    return *parsed;
}

// Unlike date, a value that is no date gives nullopt instead of throwing, whether it is not text
// or text that does not parse; an unknown column still throws.
std::optional<double> Row::dateIfAny(const char* column) const {
    const int i = cursor_->index[column];
    if (sqlite3_column_type(cursor_->statement, i) != SQLITE_TEXT) return std::nullopt;
    return parseDate(textView(column, "a date"));
}

bool Row::isNull(const char* column) const {
    return sqlite3_column_type(cursor_->statement, cursor_->index[column]) == SQLITE_NULL;
}

} // namespace platform::store
