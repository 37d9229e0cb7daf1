#include "ZeltoCore/Date.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zelto;

// A stored instant against the clock, with the six-hour limit the catalogue
// uses: too old and too far ahead are both stale.
TEST(Date, StoredInstantIsStaleWhenTooOldOrFromTheFuture) {
    const Date now = Date::fromUTC(2026, 7, 23, 12);
    const double maxAge = 6 * 3600;
    const struct {
        const char* what;
        Date stored;
        bool stale;
    } cases[] = {
        {"an hour old", now - 3600, false},
        {"exactly the limit old", now - maxAge, false},
        {"a second past the limit", now - (maxAge + 1), true},
        {"years old", Date::fromUTC(2019, 1, 1), true},
        {"exactly now", now, false},
        {"a minute ahead: within the slack", now + 60, false},
        {"exactly the slack ahead", now + Date::clockSlack, false},
        {"a second past the slack", now + (Date::clockSlack + 1), true},
        {"years ahead", Date::fromUTC(2031, 3, 1), true},
        {"the latest instant", Date::distantFuture(), true},
        {"no number", Date{std::numeric_limits<double>::quiet_NaN()}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.stored.isStale(now, maxAge), c.stale) << c.what;
}
