#include "ZeltoCore/CoordinateTransforms.hpp"
#include "ZeltoCore/MeeusLunar.hpp"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace zelto;

namespace {

constexpr double deg = 3.141592653589793 / 180.0;

// Meeus, Astronomical Algorithms, example 47.a: 1992 April 12, 0h TD.
constexpr double example47a = 2448724.5;

TEST(MeeusLunar, WorkedExampleWithinTruncation) {
    const MoonPosition p = MeeusLunar::position(example47a);
    // Back to ecliptic coordinates with the same mean obliquity.
    const double t = (example47a - 2451545.0) / 36525.0;
    const double eps = (23.4392911 - 0.0130042 * t) * deg;
    const double beta = std::asin(std::sin(p.declination) * std::cos(eps) -
                                  std::cos(p.declination) * std::sin(eps) * std::sin(p.rightAscension));
    const double lambda = std::atan2(std::sin(p.rightAscension) * std::cos(eps) + std::tan(p.declination) * std::sin(eps),
                                     std::cos(p.rightAscension));
    EXPECT_NEAR(lambda / deg, 133.162655, 0.005);
    EXPECT_NEAR(beta / deg, -3.229126, 0.005);
    // The published distance uses all 46 distance terms; 14 are kept here.
    EXPECT_NEAR(p.distance, 368409.7, 40.0);
    EXPECT_GT(std::abs(p.distance - 368409.7), 1.0);
    // Meeus's apparent place differs by nutation (about 0.005 degrees) as well.
    EXPECT_NEAR(p.rightAscension / deg, 134.688470, 0.01);
    EXPECT_NEAR(p.declination / deg, 13.768368, 0.01);
}

TEST(MeeusLunar, IlluminationAtNewAndFullMoon) {
    // New moon 2000-01-06 18:14 UTC, full moon 2000-01-21 04:40 UTC; the
    // mean elongation is within a few degrees of 0 and 180 there.
    const MoonPosition newMoon = MeeusLunar::position(JulianDate::from(Date::fromUTC(2000, 1, 6, 18, 14)));
    EXPECT_LT(newMoon.illumination, 0.01);
    EXPECT_GT(newMoon.phaseAngle, 170 * deg);
    const MoonPosition fullMoon = MeeusLunar::position(JulianDate::from(Date::fromUTC(2000, 1, 21, 4, 40)));
    EXPECT_GT(fullMoon.illumination, 0.99);
    EXPECT_LT(fullMoon.phaseAngle, 10 * deg);
}

TEST(MeeusLunar, FramesAgreeAndStayFiniteFarFromJ2000) {
    for (double jd : {example47a, 2451545.0, 2451545.0 + 36525.0 * 10, 2451545.0 - 36525.0 * 10, 2461000.25}) {
        SCOPED_TRACE(jd);
        const MoonPosition p = MeeusLunar::position(jd);
        ASSERT_TRUE(std::isfinite(p.rightAscension) && std::isfinite(p.declination) && std::isfinite(p.distance));
        EXPECT_GE(p.rightAscension, -3.141592653589793);
        EXPECT_LE(p.rightAscension, 3.141592653589793);
        EXPECT_GE(p.illumination, 0.0);
        EXPECT_LE(p.illumination, 1.0);

        const Float3 r = MeeusLunar::renderingPosition(jd);
        const Float3 n = MeeusLunar::normalizedPosition(jd);
        const Double3 e = MeeusLunar::ecefPosition(jd);
        const double radii = p.distance / 6378.137;
        EXPECT_GT(radii, 55.0);
        EXPECT_LT(radii, 65.0);
        EXPECT_NEAR(glm::length(r), radii, 1e-4 * radii);
        EXPECT_NEAR(glm::length(n), radii, 1e-4 * radii);
        EXPECT_NEAR(glm::length(e), p.distance, 1e-6 * p.distance);
        // Rotation about the pole: the rendering y is the Earth-fixed z, and
        // turning the inertial x, y by the sidereal angle gives the Earth-fixed ones.
        EXPECT_NEAR(r.y, n.z, 1e-4);
        const double theta = GMST::siderealTime(jd);
        const double ix = r.x, iy = -r.z;
        EXPECT_NEAR(n.x, ix * std::cos(theta) + iy * std::sin(theta), 1e-3);
        EXPECT_NEAR(n.y, -ix * std::sin(theta) + iy * std::cos(theta), 1e-3);
        EXPECT_NEAR(r.y, radii * std::sin(p.declination), 1e-3);
    }
}

} // namespace
