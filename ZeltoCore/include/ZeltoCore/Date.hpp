#pragma once

#include <cstdint>
#include <compare>

namespace zelto {

// An instant: seconds since 2001-01-01 00:00:00 UTC, leap seconds ignored.
struct Date {
    double timeIntervalSinceReferenceDate = 0.0;

    // Unix time (1970) = reference time (2001) + this offset.
    static constexpr double unixEpochOffset = 978307200.0;

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixEpochOffset}; }
    constexpr double unixTime() const { return timeIntervalSinceReferenceDate + unixEpochOffset; }

    // The platform's earliest instant (year 1 in the Julian calendar).
    static constexpr Date distantPast() { return Date{-63114076800.0}; }
    // The platform's latest instant.
    static constexpr Date distantFuture() { return Date{63113904000.0}; }

    // A proleptic Gregorian calendar instant in UTC; month and day may run
    // past their ranges and carry over, as calendar arithmetic does.
    static Date fromUTC(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0,
                        double second = 0.0);

    struct Components {
        int64_t year, month, day, hour, minute;
        double second;
    };
    // Calendar fields in UTC (second holds the fraction).
    Components utcComponents() const;

    constexpr Date operator+(double seconds) const { return Date{timeIntervalSinceReferenceDate + seconds}; }
    constexpr Date operator-(double seconds) const { return Date{timeIntervalSinceReferenceDate - seconds}; }
    constexpr double operator-(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    Date& operator+=(double seconds) {
        timeIntervalSinceReferenceDate += seconds;
        return *this;
    }
    constexpr bool operator==(const Date&) const = default;
    constexpr auto operator<=>(const Date&) const = default;

    // How far ahead of the clock a stored instant may lie and still count as
    // written now: time services step a clock back by seconds, rarely by
    // minutes, and refreshing after each such step would be waste; the price
    // is a refresh at most this much later. Anything further ahead was written
    // under a clock that was wrong.
    static constexpr double clockSlack = 300;

    // Whether this instant, read back from storage, is stale at `now`: more
    // than maxAge seconds old, or later than now by more than clockSlack. An
    // instant from the future tells nothing of its age; trusted, it would keep
    // its data fresh until that date. A value that is no number is stale too.
    constexpr bool isStale(Date now, double maxAge) const {
        const double age = now - *this;
        return !(age <= maxAge && age >= -clockSlack);
    }
};

} // namespace zelto
