/*
 * UTF-8 text helpers: trimming white space, splitting into lines, strict whole-text number
 * parsing, and counting or slicing by code point. Multi-byte characters are matched by their exact
 * byte sequences, never decoded, and a sequence cut off at the end of the text counts as ordinary
 * bytes. Trimming, splitting and slicing return views into the input, so the input's storage must
 * outlive their results.
 */
#include "ZeltoCore/TextParsing.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace zelto::text {
namespace {

// Length of a white-space character starting at s[i], or 0.
size_t whitespaceAt(std::string_view s, size_t i) {
    // Bytes are read as unsigned so they compare correctly with lead bytes such as 0xC2; the
    // caller must keep i < s.size(), and left counts the bytes from i to the end.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const size_t left = s.size() - i;
    const unsigned char c = b(i);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && left >= 2 && b(i + 1) == 0xA0) return 2;                       // U+00A0
    if (c == 0xE1 && left >= 3 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && left >= 3) {
        const unsigned char c1 = b(i + 1), c2 = b(i + 2);
        // The line and paragraph separators E2 80 A8 and A9 fall outside these ranges, and no
        // ASCII line break is matched, so trimming never removes a line break.
        if (c1 == 0x80 && (c2 <= 0x8A || c2 == 0xAF)) return 3;  // U+2000..200A, U+202F
        if (c1 == 0x81 && c2 == 0x9F) return 3;                   // U+205F
    }
    if (c == 0xE3 && left >= 3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of a white-space character ending just before s[end], or 0.
size_t whitespaceBefore(std::string_view s, size_t end) {
    // A length counts only if a character of exactly that length starts there: for "a" then C2 A0
    // with end 3, length 1 finds A0 (0) and length 2 finds C2 A0 (2), so the result is 2.
    for (size_t len = 1; len <= 3 && len <= end; ++len)
        if (whitespaceAt(s, end - len) == len) return len;
    return 0;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

locale_t cLocale() {
    // Created once, on the first call, as a function-local static; with it strtod_l reads '.' as
    // the decimal point whatever setlocale has set.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

} // namespace

std::string_view trimWhitespace(std::string_view s) {
    size_t begin = 0, end = s.size();
    // Plain ASCII ends, the common case, need no UTF-8 look-behind.
    const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && c != '\t'; };
    if (end == 0 || (plain(static_cast<unsigned char>(s.front())) && plain(static_cast<unsigned char>(s.back()))))
        return s;
    while (begin < end) {
        const size_t n = whitespaceAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        // Passing only the prefix up to end means a match must finish exactly at end; the begin
        // test keeps the back scan out of bytes the front scan already dropped.
        const size_t n = whitespaceBefore(s.substr(0, end), end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// Each separator ends one line: CR LF is two separators, so "a\r\nb" gives "a", "", "b". A
// trailing separator gives a final empty line, and empty input gives one empty view.
std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> out;
    out.reserve(s.size() / 48 + 1);
    // Only these bytes can start a newline character.
    static constexpr auto candidates = [] {
        std::array<bool, 256> t{};
        for (int c = 0x0A; c <= 0x0D; ++c) t[c] = true;
        t[0xC2] = t[0xE2] = true;
        return t;
    }();
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    size_t start = 0, i = 0;
    const size_t n = s.size();
    while (i < n) {
        if (!candidates[b(i)]) {
            ++i;
            continue;
        }
        size_t len = 0;
        const unsigned char c = b(i);
        // Below 0xC2 the table marks only 0x0A..0x0D, so every candidate up to 0x0D is a one-byte
        // break.
        if (c <= 0x0D)
            len = 1;
        else if (c == 0xC2 && i + 1 < n && b(i + 1) == 0x85)
            len = 2;
        else if (c == 0xE2 && i + 2 < n && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9))
            len = 3;
        if (len) {
            out.push_back(s.substr(start, i - start));
            i += len;
            start = i;
        } else {
            ++i;
        }
    }
    out.push_back(s.substr(start));
    return out;
}

std::optional<double> parseDouble(std::string_view s) {
    if (s.empty()) return std::nullopt;
    double value = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc() && ptr == last) return value;
    // What from_chars leaves out (a leading '+', hex, overflow to infinity)
    // goes through strtod in the C locale, never the process locale.
    const std::string copy(s);
    char* end = nullptr;
    const double v = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size() || end == copy.c_str()) return std::nullopt;
    // strtod skips leading white space, which a whole-text read must not.
    const unsigned char c0 = static_cast<unsigned char>(copy[0]);
    if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return std::nullopt;
    return v;
}

std::optional<int64_t> parseInt64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    size_t digitsFrom = 0;
    if (s[0] == '+' || s[0] == '-') digitsFrom = 1;
    if (digitsFrom == s.size()) return std::nullopt;
    for (size_t i = digitsFrom; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // std::from_chars rejects a leading '+'. A lone sign was refused above, and values outside
    // int64_t make from_chars report an error.
    if (s[0] == '+') s.remove_prefix(1);
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// Counts the bytes that are not continuation bytes: "é" as C3 A9 counts 1, and a letter with a
// combining mark counts 2.
size_t characterCount(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

// Code points [from, to): "héllo" with 1..3 sets begin at byte 1 and end at byte 4, giving "él". A
// from at or past the count leaves begin at s.size() and gives an empty view.
std::string_view characterSlice(std::string_view s, size_t from, size_t to) {
    if (to <= from) return {};
    size_t ci = 0, begin = s.size(), end = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(s[i]))) continue;
        if (ci == from) begin = i;
        if (ci == to) {
            end = i;
            break;
        }
        ++ci;
    }
    if (begin >= s.size()) return {};
    return s.substr(begin, end - begin);
}

} // namespace zelto::text
