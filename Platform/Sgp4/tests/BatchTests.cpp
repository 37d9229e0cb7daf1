// The batch path against one satellite at a time: the same bits, for the
// whole active catalogue, at instants from months before to a year after
// the epochs, with decayed, unfinished and out-of-range times mixed in.
#include "Sgp4/Sgp4.hpp"

#include "TestSupport/Assets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::sgp4::Satellite;
using platform::sgp4::SatelliteBatch;
using platform::sgp4::StateVector;

std::vector<Satellite> activeCatalogue() {
    const std::vector<std::string> lines = testsupport::readAssetLines("tle/active.tle");
    std::vector<Satellite> satellites;
    for (size_t i = 2; i < lines.size(); ++i)
        if (lines[i].starts_with("2 ") && lines[i - 1].starts_with("1 "))
            if (auto s = Satellite::create(lines[i - 2], lines[i - 1], lines[i])) satellites.push_back(std::move(*s));
    return satellites;
}

bool sameBits(const StateVector& a, const StateVector& b) {
    return a.error == b.error && std::memcmp(a.position.data(), b.position.data(), sizeof(a.position)) == 0 &&
           std::memcmp(a.velocity.data(), b.velocity.data(), sizeof(a.velocity)) == 0;
}

TEST(SatelliteBatch, GivesEverySatellitesOwnResultBitForBit) {
    const std::vector<Satellite> satellites = activeCatalogue();
    ASSERT_GT(satellites.size(), 10000u);
    const SatelliteBatch batch(satellites);
    ASSERT_EQ(batch.size(), satellites.size());

    constexpr double day = 1440.0;
    const double instants[] = {-200 * day, -3 * day, -90.0, 0.0, 47.25, 1.5 * day, 30 * day, 365 * day};
    std::vector<double> minutes(satellites.size());
    std::vector<StateVector> out(satellites.size());
    for (double instant : instants) {
        // Neighbours in a group at different times; a few times no
        // satellite can be propagated to.
        for (size_t i = 0; i < minutes.size(); ++i) minutes[i] = instant + 13.7 * static_cast<double>(i % 11);
        minutes[5] = std::numeric_limits<double>::quiet_NaN();
        minutes[9] = std::numeric_limits<double>::infinity();
        minutes[14] = 1.0e7;
        batch.propagateKilometres(minutes, out);
        size_t differing = 0, succeeded = 0;
        for (size_t i = 0; i < satellites.size(); ++i) {
            const StateVector alone = satellites[i].propagateKilometres(minutes[i]);
            if (!sameBits(out[i], alone)) ++differing;
            if (alone) ++succeeded;
        }
        EXPECT_EQ(differing, 0u) << "at " << instant << " minutes";
        EXPECT_GT(succeeded, satellites.size() / 2) << "at " << instant << " minutes";
    }
}

} // namespace
