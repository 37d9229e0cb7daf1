#pragma once

#include "Store/DateText.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::store {

// A value bound into a statement.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// A value as a record hands it over for saving: texts are borrowed from the
// record, which outlives the save; a date's text is made here, in place.
using EncodedValue =
    std::variant<std::nullptr_t, int64_t, double, std::string_view, std::array<char, dateTextLength>>;

// The values of one record by column name, in the order the record gives them.
class RowEncoder {
public:
    // Column names must outlive the encoder (string literals); so must texts.
    void put(const char* column, int64_t value) { values_.emplace_back(column, value); }
    void put(const char* column, double value) { values_.emplace_back(column, value); }
    void put(const char* column, const std::string& value) { values_.emplace_back(column, std::string_view(value)); }
    // A date, in seconds since 1970, stored as UTC text. Throws StoreError
    // (encoding) for one the text cannot hold.
    void putDate(const char* column, double unixSeconds);

    const std::vector<std::pair<const char*, EncodedValue>>& values() const { return values_; }
    void clear() { values_.clear(); }

private:
    std::vector<std::pair<const char*, EncodedValue>> values_;
};

// A query's place in its results; the store's own.
struct Cursor;

// The current result row of a query, read by column name.
class Row {
public:
    explicit Row(const Cursor& cursor) : cursor_(&cursor) {}

    // Each throws StoreError (decoding) for a missing column, NULL, or a
    // value of another kind.
    int64_t int64(const char* column) const;
    double real(const char* column) const;  // an integer value is accepted
    std::string text(const char* column) const;
    double date(const char* column) const;  // seconds since 1970
    // The date, or none when the value is no date text (NULL included).
    // Throws StoreError (decoding) only for a missing column.
    std::optional<double> dateIfAny(const char* column) const;
    // Throws StoreError (decoding) only for a missing column.
    bool isNull(const char* column) const;

private:
    std::string_view textView(const char* column, const char* wanted) const;

    const Cursor* cursor_;
};

} // namespace platform::store
