// The published verification set: every printed state of the reference run,
// and the sets that stop early with their error kinds.
#include "Sgp4/Sgp4.hpp"

#include "TestSupport/Assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::sgp4::ErrorKind;
using platform::sgp4::OperationMode;
using platform::sgp4::readVerificationCase;
using platform::sgp4::Satellite;

// Asset folder holding the element sets and the reference output.
const std::string kFolder = "sgp4-verification/";

using testsupport::readAssetLines;

// One printed state: minutes since epoch, then position in km and velocity in km/s.
struct ExpectedLine {
    double minutes;
    double values[6];
};
struct ExpectedSet {
    long catalogue;
    std::vector<ExpectedLine> lines;
};

// A line containing "xx" starts a new set, and its leading number is the catalogue. Any other line
// must yield seven numbers; lines that fail, or that come before the first header, are dropped.
std::vector<ExpectedSet> readExpected() {
    std::vector<ExpectedSet> sets;
    for (const auto& line : readAssetLines(kFolder + "tcppver.out")) {
        if (line.find("xx") != std::string::npos) {
            sets.push_back({std::stol(line), {}});
            continue;
        }
        std::istringstream fields(line);
        ExpectedLine e{};
        fields >> e.minutes;
        for (double& v : e.values) fields >> v;
        if (fields && !sets.empty()) sets.back().lines.push_back(e);
    }
    return sets;
}

struct Outcome {
    std::vector<ExpectedLine> lines;
    std::vector<std::pair<double, ErrorKind>> errors;
};

// The reference driver's loop: the epoch, then start to stop by step with
// the last step cut at stop, ending at the first error.
Outcome run(const Satellite& satellite, double start, double stop, double step) {
    // Collects states and the error that stopped the run, each with its time.
    Outcome o;
    const auto record = [&](double t) {
        const auto s = satellite.propagateKilometres(t);
        if (!s) {
            o.errors.push_back({t, s.error});
            return false;
        }
        o.lines.push_back({t, {s.position[0], s.position[1], s.position[2], s.velocity[0], s.velocity[1],
                               s.velocity[2]}});
        return true;
    };
    // A failure at epoch ends the run with no lines.
    if (!record(0.0)) return o;
    double t = start;
    // A nonzero start goes one step back so the first step lands on it. With start 0 the epoch is
    // not repeated. For example, start 0, stop 100, step 30 records 0, 30, 60, 90, 100.
    if (std::fabs(t) > 1.0e-8) t -= step;
    while (t < stop) {
        t += step;
        if (t > stop) t = stop;
        if (!record(t)) break;
    }
    return o;
}

TEST(Verification, EveryPrintedStateMatchesTheReference) {
    const auto lines = readAssetLines(kFolder + "SGP4-VER.TLE");
    const auto expected = readExpected();
    ASSERT_EQ(expected.size(), 33u);

    std::vector<int> errorCodes;
    double maxPos = 0, maxVel = 0;
    size_t states = 0;
    size_t setIndex = 0;
    // Two consecutive lines beginning "1 " and "2 " form a case; the case also carries its start,
    // stop and step.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("1 ", 0) != 0 || lines[i + 1].rfind("2 ", 0) != 0) continue;
        const auto vcase = readVerificationCase(lines[i], lines[i + 1]);
        ASSERT_TRUE(vcase) << lines[i];
        const auto satellite = Satellite::fromElements(vcase->elements, OperationMode::improved);
        ASSERT_TRUE(satellite);
        ASSERT_LT(setIndex, expected.size());
        // Reference sets pair with cases by order, and the catalogue check catches any drift.
        const ExpectedSet& want = expected[setIndex++];
        ASSERT_EQ(want.catalogue, vcase->elements.catalogueNumber);
        SCOPED_TRACE(want.catalogue);

        const Outcome got = run(*satellite, vcase->startMinutes, vcase->stopMinutes, vcase->stepMinutes);
        // run stops at the first error, so each set adds at most one code.
        for (const auto& [t, kind] : got.errors) errorCodes.push_back(static_cast<int>(kind));

        // A failure at the epoch leaves the reference printing a stale line.
        const size_t compared = got.lines.empty() ? 0 : want.lines.size();
        ASSERT_EQ(got.lines.size(), compared);
        for (size_t k = 0; k < compared; ++k) {
            const auto& g = got.lines[k];
            const auto& w = want.lines[k];
            ASSERT_NEAR(g.minutes, w.minutes, 1e-7);
            ++states;
            for (int j = 0; j < 3; ++j) maxPos = std::max(maxPos, std::fabs(g.values[j] - w.values[j]));
            for (int j = 3; j < 6; ++j) maxVel = std::max(maxVel, std::fabs(g.values[j] - w.values[j]));
            // Tolerances are 2e-7 km for position and 1e-9 km/s for velocity.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(g.values[j], w.values[j], 2e-7) << "t=" << w.minutes;
            for (int j = 3; j < 6; ++j) EXPECT_NEAR(g.values[j], w.values[j], 1e-9) << "t=" << w.minutes;
        }
        // A set that stops early fails at the step after its last line.
        if (!got.errors.empty() && !want.lines.empty() && !got.lines.empty()) {
            EXPECT_GT(got.errors.front().first, want.lines.back().minutes);
        }
    }
    EXPECT_EQ(setIndex, expected.size());
    std::printf("max position difference %.3g km, velocity %.3g km/s over %zu states\n", maxPos, maxVel, states);
    // Seven sets stop early, and their kinds are listed in file order.
    EXPECT_EQ(errorCodes, (std::vector<int>{1, 1, 6, 6, 4, 3, 6}));
}

} // namespace
