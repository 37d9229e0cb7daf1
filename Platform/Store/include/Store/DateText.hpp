#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::store {

// Dates are stored as UTC text "yyyy-MM-dd HH:mm:ss.SSS" (POSIX digits, no
// time zone), which keeps milliseconds and sorts as text in time order.
// Instants are seconds since 1970-01-01 00:00:00 UTC.

// Whether formatDate can write the instant.
bool isStorableDate(double unixSeconds);

// The instant floored to the millisecond, as text. Throws StoreError
// (encoding) for a value that is not finite or lies outside the years 0001 to 9999.
std::string formatDate(double unixSeconds);

// The same text in place, for saves of many rows that allocate nothing per date.
inline constexpr size_t dateTextLength = 23;
std::array<char, dateTextLength> formatDateCharacters(double unixSeconds);

// Reads "yyyy-MM-dd", optionally followed by " " or "T" and "HH:mm",
// "HH:mm:ss" or "HH:mm:ss.f..." (any number of fraction digits), always UTC.
// Anything else, or a field out of its range, gives none.
std::optional<double> parseDate(std::string_view text);

} // namespace platform::store
