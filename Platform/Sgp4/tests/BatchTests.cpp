// The batch path against one satellite at a time: the same bits, for a
// small mixed set whose every kind of satellite and failure is known, for
// pairs whose angles have grown past the fast sine's range, and for the
// whole active catalogue at instants from months before to a year after the
// epochs, with decayed, unfinished and out-of-range times mixed in.
#include "Sgp4/Sgp4.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/TleLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

using platform::sgp4::ErrorKind;
using platform::sgp4::Model;
using platform::sgp4::Satellite;
using platform::sgp4::StateVector;

std::vector<Satellite> activeCatalogue() {
    const std::vector<std::string> lines = testsupport::readAssetLines("tle/active.tle");
    std::vector<Satellite> satellites;
    for (size_t i = 2; i < lines.size(); ++i)
        if (lines[i].starts_with("2 ") && lines[i - 1].starts_with("1 "))
            if (auto s = Satellite::create(lines[i - 2], lines[i - 1], lines[i])) satellites.push_back(std::move(*s));
    return satellites;
}

// A satellite from its orbit: inclination (deg), eccentricity, mean motion
// (rev/day) and the drag term B*.
Satellite made(int catalogue, double inclination, double eccentricity, double meanMotion, double bstar) {
    testsupport::TleFields f;
    f.catalogue = catalogue;
    f.inclination = inclination;
    f.eccentricity = eccentricity;
    f.meanMotion = meanMotion;
    f.bstar = bstar;
    const std::string line1 = testsupport::tleLine1(f), line2 = testsupport::tleLine2(f);
    if (auto s = Satellite::create("TEST", line1, line2)) return *s;
    ADD_FAILURE() << "refused:\n" << line1 << "\n" << line2;
    return *Satellite::create("", testsupport::tleLine1({}), testsupport::tleLine2({}));
}

bool sameBits(const StateVector& a, const StateVector& b) {
    return a.error == b.error && std::memcmp(a.position.data(), b.position.data(), sizeof(a.position)) == 0 &&
           std::memcmp(a.velocity.data(), b.velocity.data(), sizeof(a.velocity)) == 0;
}

std::vector<StateVector> together(const std::vector<Satellite>& satellites, const std::vector<double>& minutes) {
    std::vector<const Satellite*> pointers;
    for (const Satellite& s : satellites) pointers.push_back(&s);
    std::vector<StateVector> out(satellites.size());
    platform::sgp4::propagateTogether(pointers, minutes, out);
    return out;
}

TEST(PropagateTogetherDeathTest, SpansOfAnotherLengthAreACallersBug) {
    const Satellite one = made(90001, 51.64, 0.0004, 15.5, 0.21e-3);
    const Satellite* pointers[] = {&one, &one};
    const double minutes[] = {0.0, 1.0};
    StateVector out[2];
    EXPECT_DEATH(platform::sgp4::propagateTogether(pointers, std::span(minutes, 1), out),
                 "propagateTogether: one time and one result per satellite");
    EXPECT_DEATH(platform::sgp4::propagateTogether(pointers, minutes, std::span(out, 1)),
                 "propagateTogether: one time and one result per satellite");
}

TEST(PropagateTogetherDeathTest, TwoLaneCountsAtOnceAreACallersBug) {
    const platform::sgp4::LaneCount first;
    EXPECT_DEATH(platform::sgp4::LaneCount second, "LaneCount: one at a time");
}

TEST(PropagateTogether, MixedSetGivesEverySatellitesOwnResultAndError) {
    constexpr double day = 1440.0;
    struct Case {
        const char* what;
        Satellite satellite;
        double minutes;
        ErrorKind expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"circular low orbit", made(90001, 51.64, 0.0004, 15.5, 0.21e-3), 90.0, ErrorKind::none},
        {"geostationary (deep space)", made(90002, 0.05, 0.0002, 1.0027, 0.1e-3), 90.0, ErrorKind::none},
        {"circular, a day back", made(90003, 97.5, 0.00012, 15.1, 0.12e-3), -day, ErrorKind::none},
        {"eccentric low orbit", made(90004, 63.4, 0.025, 13.2, 0.5e-4), 3 * day, ErrorKind::none},
        {"heavy drag, decayed", made(90005, 51.6, 0.0003, 15.9, 0.1), day, ErrorKind::decayed},
        {"heavy drag, eccentricity run away", made(90011, 51.6, 0.0003, 15.9, 0.9), 30 * day,
         ErrorKind::meanEccentricity},
        {"circular, no time", made(90006, 53.0, 0.00015, 15.06, 0.3e-3), nan, ErrorKind::notFinite},
        {"Molniya (deep space)", made(90007, 63.4, 0.7, 2.006, 0.1e-4), 2 * day, ErrorKind::none},
        {"deep space, no time", made(90008, 0.05, 0.0002, 1.0027, 0.1e-3), nan, ErrorKind::notFinite},
        {"circular, a week on", made(90009, 43.0, 9e-05, 15.3, 0.4e-3), 7 * day, ErrorKind::none},
        {"circular, last without a partner", made(90010, 70.0, 5e-05, 14.8, 0.2e-3), 12.5, ErrorKind::none},
    };
    std::vector<Satellite> satellites;
    std::vector<double> minutes;
    for (const Case& c : cases) {
        satellites.push_back(c.satellite);
        minutes.push_back(c.minutes);
    }
    // The two geostationary and the Molniya orbits run the deep-space model.
    ASSERT_EQ(std::count_if(satellites.begin(), satellites.end(), [](const Satellite& s) { return s.model() == Model::sdp4; }),
              3);

    const std::vector<StateVector> out = together(satellites, minutes);
    for (size_t i = 0; i < satellites.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const StateVector alone = satellites[i].propagate(minutes[i]);
        EXPECT_EQ(alone.error, cases[i].expected);
        EXPECT_TRUE(sameBits(out[i], alone));
    }
    // The same set in reverse pairs every satellite with another partner.
    std::reverse(satellites.begin(), satellites.end());
    std::reverse(minutes.begin(), minutes.end());
    const std::vector<StateVector> reversed = together(satellites, minutes);
    for (size_t i = 0; i < satellites.size(); ++i)
        EXPECT_TRUE(sameBits(reversed[i], satellites[i].propagate(minutes[i]))) << i;
}

TEST(PropagateTogether, PairsPastTheFastSineRangeGiveEachSatellitesOwnBits) {
    // From 1e5 radians on, the mean anomaly and the argument of perigee go
    // to the C library together, and so do the argument of latitude and the
    // node: each lane must take its pair so, whatever its partner lane does.
    constexpr double year = 365.25 * 1440.0;
    // The perigee's direction weighs in the result in proportion to the
    // eccentricity: these are as eccentric as the lanes take.
    const Satellite low = made(90021, 51.64, 0.0099, 15.5, 0.1e-4);
    const Satellite polar = made(90022, 97.5, 0.0095, 15.2, 0.1e-4);
    // Without drag nothing decays: the node passes 1e5 radians after some
    // two thousand years.
    const Satellite undragged = made(90023, 0.5, 0.0003, 15.0, 0.0);
    struct Case {
        const char* what;
        const Satellite& first;
        double firstMinutes;
        const Satellite& second;
        double secondMinutes;
    };
    const Case cases[] = {
        {"both three years on", low, 3 * year, polar, 3 * year},
        {"one three years on, its partner near its epoch", low, 3 * year, polar, 47.0},
        {"one near its epoch, its partner three years back", polar, 47.0, low, -3 * year},
        {"node past 1e5 radians beside three years on", undragged, 3000 * year, polar, 3 * year},
    };
    constexpr int steps = 1500;
    const platform::sgp4::LaneCount lanes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Satellite> pair = {c.first, c.second};
        size_t differing = 0;
        double firstDiffering = 0;
        // A last-bit difference in a sine shows in the result only now and
        // then: many instants, a minute apart.
        for (int step = 0; step < steps; ++step) {
            const std::vector<double> minutes = {c.firstMinutes + 1.01 * step, c.secondMinutes + 1.01 * step};
            const std::vector<StateVector> out = together(pair, minutes);
            for (size_t lane = 0; lane < 2; ++lane) {
                const StateVector alone = pair[lane].propagate(minutes[lane]);
                ASSERT_EQ(alone.error, ErrorKind::none) << "lane " << lane << " at " << minutes[lane];
                if (!sameBits(out[lane], alone) && differing++ == 0) firstDiffering = minutes[lane];
            }
        }
        EXPECT_EQ(differing, 0u) << "first at " << firstDiffering << " minutes";
    }
    // Every result came from the lanes, none from a lane done again alone.
    EXPECT_EQ(lanes.satellites(), std::size(cases) * steps * 2);
    // The cases do reach that range: |M| >= 1e5 three years either way.
    const platform::sgp4::Elements& e = low.elements();
    EXPECT_GE(std::fabs(e.meanAnomaly - e.meanMotion * 3 * year), 1.0e5);
}

TEST(PropagateTogether, WholeCatalogueGivesEverySatellitesOwnResultBitForBit) {
    const std::vector<Satellite> satellites = activeCatalogue();
    ASSERT_GT(satellites.size(), 10000u);

    constexpr double day = 1440.0;
    const double instants[] = {-200 * day, -3 * day, -90.0, 0.0, 47.25, 1.5 * day, 30 * day, 365 * day};
    std::vector<double> minutes(satellites.size());
    const platform::sgp4::LaneCount lanes;
    for (double instant : instants) {
        // Neighbours in a pair at different times; a few times no
        // satellite can be propagated to.
        for (size_t i = 0; i < minutes.size(); ++i) minutes[i] = instant + 13.7 * static_cast<double>(i % 11);
        minutes[5] = std::numeric_limits<double>::quiet_NaN();
        minutes[9] = std::numeric_limits<double>::infinity();
        minutes[14] = 1.0e7;
        const std::vector<StateVector> out = together(satellites, minutes);
        size_t differing = 0, succeeded = 0;
        for (size_t i = 0; i < satellites.size(); ++i) {
            const StateVector alone = satellites[i].propagate(minutes[i]);
            if (!sameBits(out[i], alone)) ++differing;
            if (alone) ++succeeded;
        }
        EXPECT_EQ(differing, 0u) << "at " << instant << " minutes";
        EXPECT_GT(succeeded, satellites.size() / 2) << "at " << instant << " minutes";
    }
    // Most of the catalogue is near Earth and nearly circular: most results
    // come from the lanes.
    EXPECT_GT(lanes.satellites(), satellites.size() * std::size(instants) * 3 / 4);
}

} // namespace
