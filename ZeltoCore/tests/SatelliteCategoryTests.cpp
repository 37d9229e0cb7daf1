/*
 * Tests SatelliteCategory: its eleven cases with their raw values and display names, its hashing
 * by raw value, and classify, which picks a category from a name plus an orbit's mean motion and
 * inclination. RulesInOrder lists cases where name rules and orbit rules compete, so it pins which
 * rule is checked first.
 */
#include "ZeltoCore/SatelliteCategory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>
#include <unordered_map>

using namespace zelto;

namespace {

// Mean motion (revolutions per day) of a circular orbit at this altitude.
double meanMotionAt(double altitudeKm) {
    // The semi-major axis is the altitude plus 6378.137 km. sqrt(mu/a^3) with mu = 398600.4418
    // km^3/s^2 gives rad/s, and multiplying by 86400/(2 pi) gives revolutions per day. For
    // example, 550 km gives about 15.05.
    const double a = altitudeKm + 6378.137;
    return std::sqrt(398600.4418 / (a * a * a)) * 86400.0 / (2.0 * std::numbers::pi);
}

// Only mean motion and inclination are set; classify sees default values for everything else.
TLEElements orbit(double meanMotion, double inclination) {
    TLEElements e;
    e.meanMotion = meanMotion;
    e.inclination = inclination;
    return e;
}

} // namespace

TEST(SatelliteCategory, NamesAndRawValues) {
    const std::pair<const char*, const char*> expected[] = {
        {"starlink", "Starlink"}, {"gps", "GPS"}, {"glonass", "GLONASS"}, {"galileo", "Galileo"},
        {"weather", "Weather"}, {"geostationary", "Geostationary"}, {"chinaGEO", "China GEO"},
        {"russiaGEO", "Russia GEO"}, {"spaceStation", "Space Station"}, {"iridium", "Iridium"}, {"other", "Other"}};
    const auto& all = SatelliteCategory::allCases();
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), expected[i].first);
        EXPECT_EQ(all[i].displayName(), expected[i].second);
        // Each case must read back from its raw value. The next lines show that the lookup is
        // case-sensitive.
        EXPECT_EQ(SatelliteCategory::fromRawValue(expected[i].first), all[i]);
    }
    EXPECT_EQ(SatelliteCategory::fromRawValue("starlink"), SatelliteCategory::starlink);
    EXPECT_FALSE(SatelliteCategory::fromRawValue("Starlink"));
    EXPECT_FALSE(SatelliteCategory::fromRawValue(""));
}

TEST(SatelliteCategory, HashesByRawValue) {
    std::unordered_map<SatelliteCategory, int> counts;
    for (const SatelliteCategory c : SatelliteCategory::allCases()) {
        // The hash equals the string_view hash of the raw value, so a case and its raw text hash
        // alike.
        EXPECT_EQ(std::hash<SatelliteCategory>{}(c), std::hash<std::string_view>{}(c.rawValue())) << c.rawValue();
        ++counts[c];
    }
    // Eleven distinct keys, one per case, so no two cases collide as map keys.
    EXPECT_EQ(counts.size(), 11u);
    // A case read back from its raw value is the same key.
    ++counts[*SatelliteCategory::fromRawValue("chinaGEO")];
    EXPECT_EQ(counts.size(), 11u);
    EXPECT_EQ(counts.at(SatelliteCategory::chinaGEO), 2);
    EXPECT_EQ(counts.at(SatelliteCategory::russiaGEO), 1);
}

TEST(SatelliteCategory, RulesInOrder) {
    const double leo = meanMotionAt(550), glonassAlt = meanMotionAt(19100), gpsAlt = meanMotionAt(20200),
                 galileoAlt = meanMotionAt(23222), iridiumAlt = meanMotionAt(780);
    struct Case {
        const char* name;
        double meanMotion, inclination;
        SatelliteCategory expected;
    };
    // The same name can land in different categories depending on the orbit: "COSMOS 2545" counts
    // only at the 19100 km altitude, and a name on an orbit outside the geostationary window
    // becomes other. Name matching ignores case, as "starlink-1007" shows. Unnamed "OBJECT"
    // entries fall to the orbit rules alone. A mean motion of 0 or below gives other even when the
    // inclination matches.
    const Case cases[] = {
        {"starlink-1007", leo, 53, SatelliteCategory::starlink},
        {"STARLINK GPS", leo, 53, SatelliteCategory::starlink},
        {"NAVSTAR 81 (USA 319)", gpsAlt, 55, SatelliteCategory::gps},
        {"GLONASS-M", leo, 10, SatelliteCategory::glonass},
        {"COSMOS 2545", glonassAlt, 64.8, SatelliteCategory::glonass},
        {"COSMOS 2545", leo, 64.8, SatelliteCategory::other},
        {"GSAT0210 (GALILEO 14)", galileoAlt, 56, SatelliteCategory::galileo},
        {"GSAT-30", 1.0, 0.1, SatelliteCategory::galileo},  // Indian GEO names go to Galileo
        {"IRIDIUM 106", iridiumAlt, 86.4, SatelliteCategory::iridium},
        {"ISS (ZARYA)", leo, 51.6, SatelliteCategory::spaceStation},
        {"MISSION X", leo, 30, SatelliteCategory::spaceStation},  // "ISS" inside a word
        {"ISS DEB", leo, 51.6, SatelliteCategory::other},
        {"ISS OBJECT ZARYA", leo, 51.6, SatelliteCategory::spaceStation},
        {"CSS (TIANHE)", leo, 41.5, SatelliteCategory::spaceStation},
        {"NOAA 19", 14.1, 99, SatelliteCategory::weather},
        {"METEOR-M 2", 14.2, 98, SatelliteCategory::weather},
        {"CHINASAT 9B", 1.0, 0.1, SatelliteCategory::chinaGEO},
        {"EKSPRESS AM6", 1.0, 0.1, SatelliteCategory::russiaGEO},
        {"CHINASAT 9B", 1.3, 0.1, SatelliteCategory::other},
        {"SES 1", 1.0, 0.1, SatelliteCategory::geostationary},
        {"SES 1", 1.0, 6, SatelliteCategory::other},
        {"SES 1", 0.85, 0.1, SatelliteCategory::other},  // inside 0.8..1.2, outside 0.9..1.1
        {"YAMAL 402", 0.85, 0.1, SatelliteCategory::russiaGEO},
        {"SES 1", 0.9, 0.1, SatelliteCategory::other},  // strict bound
        {"OBJECT A", gpsAlt, 56, SatelliteCategory::gps},
        {"OBJECT B", galileoAlt, 56, SatelliteCategory::galileo},
        {"OBJECT C", glonassAlt, 64.8, SatelliteCategory::glonass},
        {"OBJECT D", iridiumAlt, 86.4, SatelliteCategory::iridium},
        {"OBJECT E", iridiumAlt, 84.4, SatelliteCategory::other},  // 2 degrees off: strict
        {"OBJECT F", 0, 55, SatelliteCategory::other},
        {"OBJECT G", -1, 86.4, SatelliteCategory::other},
        {"COSMOS 1", 0, 64.8, SatelliteCategory::other},
    };
    // Compares raw values, so a mismatch prints readable text along with the name and orbit.
    for (const Case& k : cases)
        EXPECT_EQ(SatelliteCategory::classify(k.name, orbit(k.meanMotion, k.inclination)).rawValue(),
                  k.expected.rawValue())
            << k.name << " mm=" << k.meanMotion << " inc=" << k.inclination;
}
