#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace platform::store {

// A value bound into a statement.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Raised when a stored value cannot become the field a record asks for.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value as a record hands it over for saving: texts are borrowed from the
// record, which outlives the save; dates are made here.
using EncodedValue = std::variant<std::nullptr_t, int64_t, double, std::string_view, std::string>;

// The values of one record by column name, in the order the record gives them.
class RowEncoder {
public:
    // Column names must outlive the encoder (string literals); so must texts.
    void put(const char* column, int64_t value) { values_.emplace_back(column, value); }
    void put(const char* column, double value) { values_.emplace_back(column, value); }
    void put(const char* column, const std::string& value) { values_.emplace_back(column, std::string_view(value)); }
    // A date, in seconds since 1970, stored as UTC text.
    void putDate(const char* column, double unixSeconds);

    const std::vector<std::pair<const char*, EncodedValue>>& values() const { return values_; }
    void clear() { values_.clear(); }

private:
    std::vector<std::pair<const char*, EncodedValue>> values_;
};

// Name-to-index table of a statement's result columns, built once per query.
class ColumnIndex {
public:
    explicit ColumnIndex(sqlite3_stmt* statement);
    // Throws DecodingError when the result has no such column. Names that
    // are string literals are remembered by address, which spares hashing
    // the same names on every row.
    int operator[](const char* column) const;
    int operator[](std::string_view column) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> indexes_;
    mutable std::vector<std::pair<const char*, int>> byAddress_;
};

// The current result row of a statement, read by column name.
class Row {
public:
    Row(sqlite3_stmt* statement, const ColumnIndex& index) : statement_(statement), index_(index) {}

    // Each throws DecodingError for NULL or a value of another kind.
    int64_t int64(const char* column) const;
    double real(const char* column) const;  // an integer value is accepted
    std::string text(const char* column) const;
    double date(const char* column) const;  // seconds since 1970

private:
    std::string_view textView(const char* column, const char* wanted) const;

    sqlite3_stmt* statement_;
    const ColumnIndex& index_;
};

} // namespace platform::store
