/*
 * Turns command-line argument text into bounded numbers, window ids and sizes, and words the
 * refusal when a value does not fit. Whole numbers and window ids share one check: every character
 * must be a digit of the base before from_chars runs, so signs, spaces and trailing text are
 * refused. Decimals get their own start check. Size and the refusal text build on these parsers.
 */
#include "Saver/ArgumentNumbers.hpp"

#include "Log/Log.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::saver::numbers {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The whole text as an unsigned number in the base; from_chars reports a
// value past the type as out of range, which reads as nothing.
template <typename T>
std::optional<T> digitsIn(std::string_view text, int base) {
    // The digit check comes first because from_chars alone would take a leading minus for a signed
    // type, so "-5" would pass.
    const auto digit = base == 16 ? isHexDigit : isDigit;
    if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// Only digits pass, so "-3" is refused even when low is negative.
std::optional<long long> wholeNumber(std::string_view text, long long low, long long high) {
    const auto value = digitsIn<long long>(text, 10);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(std::string_view text, double low, double high, bool aboveLow) {
    // from_chars takes a minus sign, "inf" and "nan": only a digit or a point may start.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.')) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    // aboveLow leaves out low itself: with low 0, "0" and "0.0" are refused while "0.5" is taken.
    if (value < low || (aboveLow && value == low) || value > high) return std::nullopt;
    return value;
}

std::optional<unsigned long> windowId(std::string_view text) {
    // "0x" alone has no digits after the prefix, so it is read as decimal and refused for its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const auto value = hex ? digitsIn<unsigned long>(text.substr(2), 16) : digitsIn<unsigned long>(text, 10);
    // Zero is never taken as a window id.
    if (!value || *value < 1 || *value > largestWindowId) return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> size(std::string_view text) {
    // The split is at the first 'x': "640x480" gives 640 and 480, while "640x480x2" fails because
    // "480x2" is not all digits.
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = wholeNumber(text.substr(0, x), 1, largestSide);
    const auto height = wholeNumber(text.substr(x + 1), 1, largestSide);
    if (!width || !height) return std::nullopt;
    return std::pair{static_cast<int>(*width), static_cast<int>(*height)};
}

std::string sizeTaken() { return "WIDTHxHEIGHT, each a whole number from 1 to " + std::to_string(largestSide); }

std::string refusal(std::string_view name, const std::optional<std::string>& value, std::string_view taken) {
    std::string text(name);
    // With value "abc" and name "-size", this gives -size "abc": needs WIDTHxHEIGHT...; without a
    // value, only the name and what it needs.
    if (value) text += " \"" + log::bounded(*value, 64) + "\":";
    return text + " needs " + std::string(taken);
}

} // namespace platform::saver::numbers
