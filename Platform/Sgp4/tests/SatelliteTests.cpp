// Creation from element lines: what is refused, which model runs, units.
#include "Sgp4/Sgp4.hpp"

#include "../src/Model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using platform::sgp4::ErrorKind;
using platform::sgp4::Model;
using platform::sgp4::Satellite;

const std::string kLeo1 = "1 90001U 26001A   26204.50000000  .00012000  00000-0  21000-3 0  9997";
const std::string kLeo2 = "2 90001  51.6400 120.0000 0004000  90.0000 270.0000 15.50000000100005";
const std::string kGeo1 = "1 90002U 26001A   26204.50000000  .00012000  00000-0  10000-3 0  9996";
const std::string kGeo2 = "2 90002   0.0500 120.0000 0002000  90.0000 270.0000  1.00270000100002";
// Blank ephemeris type and a negative drag term.
const std::string kBlank1 = "1 90003U 26001A   26204.50000000  .00012000  00000-0 -12345-4    9993";
const std::string kBlank2 = "2 90003  98.0000 120.0000 0001000  90.0000 270.0000 14.20000000100001";

// Overwrites text.size() characters from the 0-based index, so the line keeps its length; the line
// is taken by value, so the shared constants stay unchanged. For example, withColumn(kLeo1, 62,
// "1") changes only the ephemeris-type character.
std::string withColumn(std::string line, size_t index, std::string_view text) {
    return line.replace(index, text.size(), text);
}

// Checks trimming of the name, the year expanded from two digits, and conversion to radians and to
// radians per minute.
TEST(Satellite, ReadsTheElementLines) {
    const auto s = Satellite::create("  LEO TEST  ", kLeo1, kLeo2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), "LEO TEST");
    const auto& e = s->elements();
    EXPECT_EQ(e.catalogueNumber, 90001);
    EXPECT_EQ(e.epochYear, 2026);
    EXPECT_DOUBLE_EQ(e.epochDay, 204.5);
    // The drag column " 21000-3" has an implied leading decimal point and an exponent, so it reads
    // as 0.21000 × 10^-3.
    EXPECT_DOUBLE_EQ(e.bstar, 0.21e-3);
    EXPECT_DOUBLE_EQ(e.eccentricity, 0.0004);
    EXPECT_NEAR(e.inclination, 51.64 * M_PI / 180.0, 1e-15);
    // 15.5 rev/day becomes 15.5 × 2π / 1440 ≈ 0.06764 rad/min.
    EXPECT_NEAR(e.meanMotion, 15.5 * 2.0 * M_PI / 1440.0, 1e-15);
    // 2026 day 204.5 is 23 July, 12:00 UTC.
    EXPECT_NEAR(e.julianEpoch(), 2461245.0, 1e-8);

    // The ephemeris-type column here is a blank, which reads as 0, and "-12345-4" gives -0.12345 ×
    // 10^-4.
    const auto blank = Satellite::create("", kBlank1, kBlank2);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->elements().ephemerisType, 0);
    EXPECT_DOUBLE_EQ(blank->elements().bstar, -0.12345e-4);
    // Line endings and surrounding blanks do not matter.
    EXPECT_TRUE(Satellite::create("", kLeo1 + "\r\n", " " + kLeo2 + " "));
}

// A refused line must both return nothing and fill the reason through the optional out pointer.
TEST(Satellite, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::string line1, line2;
    };
    // Types 1, 4 and a letter are refused, while blank, 0, 2 and 3 are accepted in the other tests
    // of this file.
    const Case cases[] = {
        {"catalogue numbers differ", kLeo1, withColumn(kLeo2, 2, "90009")},
        {"ephemeris type 1", withColumn(kLeo1, 62, "1"), kLeo2},
        {"ephemeris type 4", withColumn(kLeo1, 62, "4"), kLeo2},
        {"ephemeris type letter", withColumn(kLeo1, 62, "A"), kLeo2},
        {"inclination", kLeo1, withColumn(kLeo2, 8, " 51,6400")},
        {"eccentricity", kLeo1, withColumn(kLeo2, 26, "00-4000")},
        {"mean motion", kLeo1, withColumn(kLeo2, 52, "15.5000000x")},
        {"mean motion zero", kLeo1, withColumn(kLeo2, 52, " 0.00000000")},
        {"epoch day", withColumn(kLeo1, 20, "204.5000x000"), kLeo2},
        {"drag term", withColumn(kLeo1, 53, " 21000*3"), kLeo2},
        {"catalogue", withColumn(kLeo1, 2, "9X001"), withColumn(kLeo2, 2, "9X001")},
        {"short line", kLeo1.substr(0, 40), kLeo2},
        {"swapped lines", kLeo2, kLeo1},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(Satellite::create("X", c.line1, c.line2, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// Type 2 forces the near-Earth model even for kGeo, and type 3 forces the deep-space one even for
// kLeo. Type 0 decides by period.
TEST(Satellite, ChoosesTheModelByTypeOrPeriod) {
    struct Case {
        std::string line1, line2;
        Model model;
    };
    // 1440 / 6.39 ≈ 225.35 minutes gives sdp4, and 1440 / 6.42 ≈ 224.30 minutes gives sgp4, so the
    // boundary lies between them.
    const Case cases[] = {
        {kLeo1, kLeo2, Model::sgp4},
        {kGeo1, kGeo2, Model::sdp4},
        {withColumn(kGeo1, 62, "2"), kGeo2, Model::sgp4},
        {withColumn(kLeo1, 62, "3"), kLeo2, Model::sdp4},
        {withColumn(kLeo1, 62, "2"), kLeo2, Model::sgp4},
        // 6.4 rev/day is a period of 225 minutes: deep space from there on.
        {kLeo1, withColumn(kLeo2, 52, " 6.39000000"), Model::sdp4},
        {kLeo1, withColumn(kLeo2, 52, " 6.42000000"), Model::sgp4},
    };
    for (const auto& c : cases) {
        const auto s = Satellite::create("", c.line1, c.line2);
        ASSERT_TRUE(s) << c.line1;
        EXPECT_EQ(s->model(), c.model) << c.line1 << "\n" << c.line2;
        // Each chosen model must also run 100 minutes past epoch.
        const auto state = s->propagate(100.0);
        EXPECT_TRUE(state) << platform::sgp4::errorText(state.error);
    }
}

// propagate gives metres; propagateKilometres gives the same state in kilometres, exactly 1000
// times smaller.
TEST(Satellite, GivesMetresAndFailsWithAKind) {
    const auto leo = Satellite::create("", kLeo1, kLeo2);
    ASSERT_TRUE(leo);
    const auto km = leo->propagateKilometres(42.0);
    const auto m = leo->propagate(42.0);
    ASSERT_TRUE(km && m);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(m.position[i], km.position[i] * 1000.0);
        EXPECT_DOUBLE_EQ(m.velocity[i], km.velocity[i] * 1000.0);
    }
    const double r = std::hypot(km.position[0], km.position[1], km.position[2]);
    // At 15.5 rev/day the semi-major axis is about (398600 / 0.0011272²)^(1/3) ≈ 6795 km. With
    // eccentricity 0.0004 the radius varies by only about ±3 km.
    EXPECT_NEAR(r, 6790.0, 60.0);

    // A non-finite time must fail as notFinite, never with a position.
    for (double t : {NAN, INFINITY, -INFINITY}) {
        const auto s = leo->propagate(t);
        EXPECT_EQ(s.error, ErrorKind::notFinite);
        EXPECT_STREQ(platform::sgp4::errorText(s.error), "result not a finite number");
    }
    // Heavy drag: the orbit decays within days.
    const auto dragged = Satellite::create("", withColumn(kLeo1, 53, " 90000-1"), kLeo2);
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(dragged->propagate(0.0));
    // 40 days is 57600 minutes. With a drag term of 0.09 the run fails, though the test does not
    // fix which kind.
    const auto late = dragged->propagate(40.0 * 1440.0);
    EXPECT_FALSE(late);
    EXPECT_NE(late.error, ErrorKind::none);

    // A deep-space satellite can be propagated far, both ways, in any order.
    const auto geo = Satellite::create("", kGeo1, kGeo2);
    ASSERT_TRUE(geo);
    const auto far = geo->propagate(20000.0);
    EXPECT_TRUE(geo->propagate(-5000.0));
    // The far state must be the same after a propagation backwards, so each result depends only on
    // its own time.
    const auto again = geo->propagate(20000.0);
    ASSERT_TRUE(far && again);
    EXPECT_EQ(far.position, again.position);
}

TEST(Satellite, Wgs72ConstantsAsWrittenMatchTheirFormulas) {
    namespace w = platform::sgp4::detail::wgs72;
    // volatile keeps the compiler from folding the formulas. The exact EXPECT_EQ then demands that
    // the literals match the run-time arithmetic bit for bit.
    const volatile double r = w::radiusEarthKm;  // computed at run time, as the model defines them
    EXPECT_EQ(w::xke, 60.0 / std::sqrt(r * r * r / w::mu));
    EXPECT_EQ(w::velocityKmPerSecond, r * w::xke / 60.0);
}

} // namespace
