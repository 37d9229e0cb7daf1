/*
 * GoogleTest cases for Date's Unix and calendar conversions, Julian dates, sidereal time, the
 * TEME-to-ECEF rotation, geodetic conversion on the WGS-84 ellipsoid, and the mapping to the
 * rendering frame. Expected values are either fixed constants or derived in the test itself.
 */
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zelto;
namespace CT = zelto::CoordinateTransforms;

namespace {
constexpr double pi = 3.141592653589793;

// EXPECT_FLOAT_EQ allows a difference of a few units in the last place per component.
void expectFloat3(Float3 actual, Float3 expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}
} // namespace

TEST(Date, UnixConversionAndCalendar) {
    EXPECT_EQ(Date::fromUnix(978307200.0).timeIntervalSinceReferenceDate, 0.0);
    EXPECT_EQ(Date{0}.unixTime(), 978307200.0);
    EXPECT_EQ(Date::fromUTC(2001, 1, 1), Date{0});
    EXPECT_EQ(Date::fromUTC(1970, 1, 1), Date::fromUnix(0));
    // Out-of-range months and days carry into the next or previous unit instead of being rejected.
    EXPECT_EQ(Date::fromUTC(2000, 13, 1), Date::fromUTC(2001, 1, 1));  // month carries over
    EXPECT_EQ(Date::fromUTC(2001, 1, 0), Date::fromUTC(2000, 12, 31));
    const auto c = Date::fromUTC(2024, 2, 29, 23, 59, 59.5).utcComponents();
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 59);
    EXPECT_DOUBLE_EQ(c.second, 59.5);
    const auto before = Date::fromUTC(1969, 12, 31, 12).utcComponents();
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.hour, 12);
    // Non-finite instants still give defined fields.
    EXPECT_EQ(Date{std::nan("")}.utcComponents().year, Date::distantPast().utcComponents().year);
}

TEST(JulianDate, ConversionsAndInverse) {
    // 2440587.5 is the Julian date of the Unix epoch, and 2451545.0 is J2000.0, at noon.
    EXPECT_DOUBLE_EQ(JulianDate::from(Date::fromUnix(0)), 2440587.5);
    EXPECT_EQ(JulianDate::toDate(2451545.0), Date::fromUTC(2000, 1, 1, 12));
    const Date d = Date::fromUTC(2026, 7, 23, 3, 47, 12.25);
    // The round trip goes through a double near 2.46e6, so only agreement to 1e-4 is required.
    EXPECT_NEAR(JulianDate::toDate(JulianDate::from(d)) - d, 0.0, 1e-4);
}

TEST(GMST, SiderealTimeCases) {
    struct Case {
        double jd;
        double expected;
        double tolerance;  // radians
    };
    const Case cases[] = {
        {2451545.0, 4.894961212823059, 1e-12},
        // 1992 August 20, 12:14 UT1: 152.578787886 degrees. A Julian date
        // near 2.4e6 holds the instant to about 40 microseconds, some 3e-9
        // radians of sidereal angle.
        {2448854.5 + (12.0 + 14.0 / 60.0) / 24.0, 152.578787886 * pi / 180.0, 1e-8},
    };
    for (const auto& c : cases) EXPECT_NEAR(GMST::siderealTime(c.jd), c.expected, c.tolerance) << c.jd;
    // Dates a century back and forward, and one before J2000, must all come out reduced to [0,
    // 2π).
    for (double jd : {2451544.0, 2451545.0 - 36525.0, 2440587.5, 2460000.3, 2451545.0 + 1e5}) {
        const double g = GMST::siderealTime(jd);
        EXPECT_GE(g, 0.0) << jd;
        EXPECT_LT(g, 2 * pi) << jd;
    }
    // One sidereal day later the angle comes back.
    EXPECT_NEAR(GMST::siderealTime(2451545.0 + 0.99726956634), 4.894961212823059, 1e-6);
}

TEST(CoordinateTransforms, TemeToECEFRotatesBySiderealAngle) {
    // Find the Julian date near J2000 at which the sidereal angle is 90 degrees.
    const double rate = 2 * pi / 0.99726956634;  // rad per day
    // This starts from the J2000 angle advanced at the mean sidereal rate; three corrections of
    // the same form bring the angle to π/2.
    double jd = 2451545.0 + (pi / 2 - 4.894961212823059 + 2 * pi) / rate;
    for (int i = 0; i < 3; ++i) jd += (pi / 2 - GMST::siderealTime(jd)) / rate;
    const auto e = CT::temeToECEF(Double3(1, 0, 0), jd);
    EXPECT_NEAR(e.position.x, 0.0, 1e-9);
    // At a sidereal angle of 90 degrees the TEME x axis maps to ECEF -y, and z is unchanged
    // exactly.
    EXPECT_NEAR(e.position.y, -1.0, 1e-9);
    EXPECT_EQ(e.position.z, 0.0);
    const auto z = CT::temeToECEF(Double3(0, 0, 7000), jd);
    EXPECT_EQ(z.position.z, 7000.0);
}

TEST(CoordinateTransforms, GeodeticConversion) {
    struct Case {
        Double3 ecef;
        double lat, lon, alt;
    };
    // Cases cover the equator, both poles at the semi-minor axis (one 100 km below the south
    // pole), 400 km above longitude 90 degrees, and longitude π.
    const Case cases[] = {
        {{6378.137, 0, 0}, 0, 0, 0},
        {{0, 0, 6356.752314245179}, pi / 2, 0, 0},
        {{0, 0, -6356.752314245179 - 100}, -pi / 2, 0, 100},
        {{0, 6378.137 + 400, 0}, 0, pi / 2, 400},
        {{-6378.137, 0, 0}, 0, pi, 0},
    };
    for (const auto& c : cases) {
        const LLA lla = CT::ecefToLLA(ECEFCoordinates{c.ecef});
        EXPECT_NEAR(lla.latitude, c.lat, 1e-12);
        EXPECT_NEAR(lla.longitude, c.lon, 1e-12);
        EXPECT_NEAR(lla.altitude, c.alt, 1e-6);
    }
    // A mid-latitude point round-trips through the ellipsoid formula.
    const double lat = 0.7, lon = -1.2, h = 550.0;
    // 0.0066943799901413165 is the WGS-84 first eccentricity squared, and n is the prime-vertical
    // radius at lat.
    const double e2 = 0.0066943799901413165;
    const double n = 6378.137 / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const Double3 p((n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
                    (n * (1 - e2) + h) * std::sin(lat));
    const LLA lla = CT::ecefToLLA(ECEFCoordinates{p});
    EXPECT_NEAR(lla.latitude, lat, 1e-12);
    EXPECT_NEAR(lla.longitude, lon, 1e-12);
    EXPECT_NEAR(lla.altitude, h, 1e-6);
    EXPECT_NEAR((LLA{pi / 4, -pi / 2, 0}.latitudeDegrees()), 45.0, 1e-12);
    EXPECT_NEAR((LLA{pi / 4, -pi / 2, 0}.longitudeDegrees()), -90.0, 1e-12);
}

TEST(CoordinateTransforms, RenderingFrameMapping) {
    struct Case {
        Double3 teme;
        Float3 rendering;
    };
    // Each vector goes through (x, y, z) to (x, z, -y) divided by 6378.137: -12756.274 is -2 radii
    // and 3189.0685 is 0.5, so the last case gives (-2, 0, -0.5).
    const Case cases[] = {
        {{6378.137, 0, 0}, {1, 0, 0}},
        {{0, 6378.137, 0}, {0, 0, -1}},
        {{0, 0, 6378.137}, {0, 1, 0}},
        {{-12756.274, 3189.0685, 0}, {-2, 0, -0.5f}},
    };
    for (const auto& c : cases) {
        expectFloat3(CT::temeToRendering(c.teme), c.rendering);
        // Velocities use the same cases, so they must be scaled and axis-swapped exactly like
        // positions.
        expectFloat3(CT::temeVelocityToRendering(c.teme), c.rendering);
    }
    expectFloat3(CT::ecefToNormalized(ECEFCoordinates{{0, 6378.137, 0}}), {0, 1, 0});
    EXPECT_EQ(CT::kmToRadii, 1.0 / 6378.137);
    EXPECT_NEAR(CT::wgs84SemiMinorAxis / CT::wgs84SemiMajorAxis, CT::wgs84PolarScale, 1e-16);
}
