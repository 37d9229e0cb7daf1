/*
 * Converts between calendar UTC fields and an instant held as Unix seconds. fromUTC folds the
 * month into the range 1 to 12, counts days from 1970-01-01 with daysFromCivil, adds the time of
 * day and passes the total seconds to fromUnix. utcComponents does the reverse: it clamps the
 * instant, floors it to a day number for civilFromDays, and splits what is left into hour, minute
 * and second. now reads the system clock as fractional seconds.
 */
#include "ZeltoCore/Date.hpp"

#include <chrono>
#include <cmath>

namespace zelto {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of a 400-year era; the era uses floor division for negative years. Trace for
    // 1970-01-01: y=1969, era=4, yoe=369, doy=1532/5=306, doe=134685+92-3+306=135080, and
    // 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. The shift of 719468 moves day 0 onto the start of a March-based era,
// and the era division floors, so negative day counts (dates before 1970) still map correctly.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

// Rounds toward negative infinity, where C++ division truncates: floorDiv(-1, 12) is 0 - 1 = -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

Date Date::now() {
    using namespace std::chrono;
    // Fractional seconds since the system_clock epoch, taken here as Unix time.
    const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnix(unix);
}

Date Date::fromUTC(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, double second) {
    // Normalise the month so that the day count can absorb overflow.
    const int64_t m0 = month - 1;
    // The month is folded into the year. Month 0 gives m0=-1 and floorDiv=-1, so the year drops by
    // one and the month becomes 12. Month 14 moves to February of the next year.
    year += floorDiv(m0, 12);
    month = m0 - floorDiv(m0, 12) * 12 + 1;
    // Day, hour, minute and second are not range-checked; they are added as offsets. Day 0 is the
    // last day of the previous month, and day 32 of January is February 1.
    const int64_t days = daysFromCivil(year, month, 1) + (day - 1);
    const double unix = static_cast<double>(days) * 86400.0 + static_cast<double>(hour) * 3600.0 +
                        static_cast<double>(minute) * 60.0 + second;
    return fromUnix(unix);
}

Date::Components Date::utcComponents() const {
    double unix = unixTime();
    // Keep integer conversions defined for absurd or non-finite instants.
    if (!std::isfinite(unix)) unix = distantPast().unixTime();
    // ±1e15 s is about 1.16e10 days, so the later cast of dayFloor to int64_t stays in range.
    if (unix < -1e15) unix = -1e15;
    if (unix > 1e15) unix = 1e15;
    const double dayFloor = std::floor(unix / 86400.0);
    double secOfDay = unix - dayFloor * 86400.0;
    // Rounding in the subtraction can leave a tiny negative remainder.
    if (secOfDay < 0) secOfDay = 0;
    Components c{};
    civilFromDays(static_cast<int64_t>(dayFloor), c.year, c.month, c.day);
    c.hour = static_cast<int64_t>(secOfDay / 3600.0);
    // Rounding can yield hour 24 or minute 60; these are clamped. second is not clamped, so it can
    // come out just under 60 plus the rounding excess.
    if (c.hour > 23) c.hour = 23;
    secOfDay -= static_cast<double>(c.hour) * 3600.0;
    c.minute = static_cast<int64_t>(secOfDay / 60.0);
    if (c.minute > 59) c.minute = 59;
    c.second = secOfDay - static_cast<double>(c.minute) * 60.0;
    return c;
}

} // namespace zelto
