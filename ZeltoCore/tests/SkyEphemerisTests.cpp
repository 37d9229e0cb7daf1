/*
 * Checks SkyEphemeris::at at the J2000 epoch against fixed values, and checks the ranges its
 * outputs keep over dates on either side of 1970.
 */
#include "ZeltoCore/SkyEphemeris.hpp"

#include "ZeltoCore/CoordinateTransforms.hpp"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

using namespace zelto;

namespace {

TEST(SkyEphemeris, AtJ2000) {
    const SkyEphemeris e = SkyEphemeris::at(JulianDate::toDate(2451545.0));
    // gmst holds minus the sidereal angle, so it is negative here.
    EXPECT_NEAR(e.gmst, -4.89496f, 1e-4f);
    EXPECT_NEAR(e.sunDirection.x, 0.1817f, 1e-4f);
    EXPECT_NEAR(e.sunDirection.y, -0.3912f, 1e-4f);
    EXPECT_NEAR(e.sunDirection.z, 0.9022f, 1e-4f);
    // at takes its sun direction from approximateSunDirection at the same Julian date, with
    // exactly equal components.
    EXPECT_EQ(SkyEphemeris::approximateSunDirection(2451545.0), e.sunDirection);
}

TEST(SkyEphemeris, RangesHoldAcrossDatesBeforeAndAfter1970) {
    const Date dates[] = {Date::fromUTC(1965, 3, 1, 6), Date::fromUTC(1970, 1, 1), Date::fromUTC(2001, 1, 1),
                          Date::fromUTC(2026, 7, 23, 12, 34, 56.5), Date::fromUTC(2080, 12, 31, 23, 59)};
    for (const Date d : dates) {
        const SkyEphemeris e = SkyEphemeris::at(d);
        EXPECT_LE(e.gmst, 0.0f);
        // Together with the line above, this keeps gmst within (-2π, 0].
        EXPECT_GT(e.gmst, -6.2832f);
        EXPECT_NEAR(glm::length(e.sunDirection), 1.0f, 1e-6f);
        // The sun sprite sits sunSpriteDistance out along the unit sun direction, as the dot
        // product below confirms.
        EXPECT_NEAR(glm::length(e.sunPosition), SkyEphemeris::sunSpriteDistance, 1e-3f);
        EXPECT_NEAR(glm::dot(glm::normalize(e.sunPosition), e.sunDirection), 1.0f, 1e-6f);
        const float moonDistance = glm::length(e.moonPosition);
        // The moon position stays between 55 and 65 units from the origin.
        EXPECT_GT(moonDistance, 55.0f);
        EXPECT_LT(moonDistance, 65.0f);
        // The renderer turns the Earth by minus the sidereal angle.
        const double theta = GMST::siderealTime(JulianDate::from(d));
        EXPECT_FLOAT_EQ(e.gmst, static_cast<float>(-theta));
    }
}

} // namespace
