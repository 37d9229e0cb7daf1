#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The numbers a command line gives, read strictly: the whole text is the
// number, with no blank, no sign, no junk after it, and within its range. A
// number past its type's range is refused, never wrapped or cut.
namespace platform::saver::numbers {

// The widest and tallest window or picture, in pixels.
inline constexpr long long largestSide = 16384;
// The longest time, in seconds, an option takes: about 31 years. Added to the
// steady clock's seconds it stays exact to well under a millisecond.
inline constexpr long long longestSeconds = 1'000'000'000;
// X resource ids (windows among them) use the low 29 bits.
inline constexpr unsigned long largestWindowId = 0x1fffffff;

// Decimal digits only, from `low` to `high`.
std::optional<long long> wholeNumber(std::string_view text, long long low, long long high);

// Decimal digits with an optional fraction and exponent ("2", "0.5", ".5",
// "1e3"), from `low` (excluded when `aboveLow`) to `high`. No sign, no
// hexadecimal, no infinity or NaN.
std::optional<double> decimalNumber(std::string_view text, double low, double high, bool aboveLow = false);

// An X window: decimal digits, or hexadecimal ones after "0x" (or "0X"), from
// 1 to largestWindowId. Decimal is read as decimal even after a leading 0.
std::optional<unsigned long> windowId(std::string_view text);

// "WIDTHxHEIGHT", each a whole number from 1 to largestSide.
std::optional<std::pair<int, int>> size(std::string_view text);
// What size() takes, in words.
std::string sizeTaken();

// Why an option's value cannot be used: "NAME needs WHAT" when the value is
// missing, else "NAME "VALUE": needs WHAT" (the value cut short, so that
// what is needed stays in the line).
std::string refusal(std::string_view name, const std::optional<std::string>& value, std::string_view taken);

} // namespace platform::saver::numbers
