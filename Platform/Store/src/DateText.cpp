/*
 * Converts instants in seconds since 1970 to the fixed 23-character UTC date text and back.
 * formatDateCharacters checks the instant with isStorableDate, floors it to a millisecond and
 * writes each field in place, and formatDate copies that text into a string. parseDate reads the
 * date and then, in turn, optional minutes, seconds and fraction, and checks the field ranges only
 * once every field is read.
 */
#include "Store/DateText.hpp"

#include "Store/StoreError.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace platform::store {
namespace {

using namespace std::chrono;

// Seconds of 0001-01-01 and of 10000-01-01 relative to 1970.
constexpr double earliestSeconds = -62135596800.0;
// Exclusive bound: 9999-12-31 23:59:59.999 is the last instant isStorableDate admits.
constexpr double endSeconds = 253402300800.0;

// Reads exactly `count` ASCII digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t count, int& value) {
    // The bound is tested before any character is read, so a short string gives false instead of
    // reading past its end.
    if (pos + count > s.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool isStorableDate(double unixSeconds) {
    return std::isfinite(unixSeconds) && unixSeconds >= earliestSeconds && unixSeconds < endSeconds;
}

std::array<char, dateTextLength> formatDateCharacters(double unixSeconds) {
    if (!isStorableDate(unixSeconds))
        throw StoreError(StoreError::Kind::encoding, "date outside the years 0001 to 9999");
    // Floor at a millisecond, then split into days and the time of day. The
    // microsecond of slack keeps x.123 (not exactly representable) at .123.
    const auto totalMs = static_cast<int64_t>(std::floor(unixSeconds * 1000.0 + 1e-3));
    // Flooring the division rather than truncating keeps instants before 1970 right: totalMs −1
    // gives day −1 and msOfDay 86'399'999, which is 1969-12-31 23:59:59.999.
    const sys_days day{days{static_cast<int>(std::floor(static_cast<double>(totalMs) / 86'400'000.0))}};
    const int64_t msOfDay = totalMs - static_cast<int64_t>(day.time_since_epoch().count()) * 86'400'000;
    const year_month_day ymd{day};
    const int hour = static_cast<int>(msOfDay / 3'600'000);
    const int minute = static_cast<int>(msOfDay / 60'000 % 60);
    const int second = static_cast<int>(msOfDay / 1000 % 60);
    const int ms = static_cast<int>(msOfDay % 1000);
    // Written by hand: this runs twice per saved row.
    std::array<char, dateTextLength> text;
    // Writes digits right to left, padding with zeros; every field fits its width, since the year
    // is at most 9999.
    const auto put = [&text](size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<int>(ymd.year()), 4);
    text[4] = '-';
    put(5, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    text[7] = '-';
    put(8, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    text[10] = ' ';
    put(11, hour, 2);
    text[13] = ':';
    put(14, minute, 2);
    text[16] = ':';
    put(17, second, 2);
    text[19] = '.';
    put(20, ms, 3);
    return text;
}

std::string formatDate(double unixSeconds) {
    const auto text = formatDateCharacters(unixSeconds);
    return std::string(text.data(), text.size());
}

std::optional<double> parseDate(std::string_view s) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    int64_t fractionDigits = 0, fractionScale = 1;
    size_t pos = 10;
    if (pos < s.size()) {
        // After the hour digits, the length test rejects text that stops there, such as
        // "2024-01-01 12".
        if ((s[pos] != ' ' && s[pos] != 'T') || !digits(s, pos + 1, 2, h) || pos + 3 >= s.size() ||
            s[pos + 3] != ':' || !digits(s, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        if (pos < s.size()) {
            if (s[pos] != ':' || !digits(s, pos + 1, 2, sec)) return std::nullopt;
            pos += 3;
            if (pos < s.size()) {
                // A dot with no digits after it gives none.
                if (s[pos] != '.' || pos + 1 == s.size()) return std::nullopt;
                for (++pos; pos < s.size(); ++pos) {
                    const char c = s[pos];
                    if (c < '0' || c > '9') return std::nullopt;
                    // Digits after the ninth are still checked but dropped, so the fraction keeps
                    // nanosecond precision at most.
                    if (fractionScale < 1'000'000'000) {  // nanoseconds are plenty
                        fractionDigits = fractionDigits * 10 + (c - '0');
                        fractionScale *= 10;
                    }
                }
            }
        }
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Year 0000 and impossible days are rejected here: "2023-02-29" fails ok() and gives none.
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    const int64_t wholeSeconds =
        static_cast<int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + sec;
    // For example, ".25" gives 25 over 100, which adds 0.25 seconds.
    return static_cast<double>(wholeSeconds) +
           static_cast<double>(fractionDigits) / static_cast<double>(fractionScale);
}

} // namespace platform::store
