#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers that never depend on the process locale: UTF-8 white space and
// line splitting, and number reading as the C locale reads numbers.
namespace zelto::text {

// Trims the Unicode space separators (general category Zs) and the tab at both ends.
std::string_view trimWhitespace(std::string_view s);

// Splits at every newline character: U+000A..U+000D, U+0085, U+2028, U+2029,
// each on its own (so CR LF leaves an empty piece between them).
std::vector<std::string_view> splitLines(std::string_view s);

// Whole text as a double, read like strtod in the C locale (exponents, hex,
// inf and nan included); empty text or trailing characters fail.
std::optional<double> parseDouble(std::string_view s);

// Whole text as an optionally signed run of decimal digits that fits 64 bits.
std::optional<int64_t> parseInt64(std::string_view s);

// Number of characters (code points) in UTF-8 text.
size_t characterCount(std::string_view s);

// Characters [from, to) of UTF-8 text, by code point; clipped to the text.
std::string_view characterSlice(std::string_view s, size_t from, size_t to);

} // namespace zelto::text
