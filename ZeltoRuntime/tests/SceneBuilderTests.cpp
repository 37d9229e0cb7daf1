/*
 * Tests ZeltoSceneBuilder's functions that turn TLEElements lists into maps keyed by NORAD number:
 * shell classification, bucket assignment, render colour and size, and display-name overrides. It
 * also tests the one-line and follow-mode labels. Expected values follow the shipped
 * configuration. The tests pin empty input, name and orbit bucket rules, later duplicates winning,
 * and how labels round and fall back on numbers they cannot print.
 */
#include "ZeltoRuntime/ZeltoSceneBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

using namespace zelto;
namespace SB = ZeltoSceneBuilder;

namespace {
// Mean motions in revolutions per day for typical low, medium and geostationary orbits.
constexpr double leoMM = 15.5, meoMM = 1.86, geoMM = 1.0027;

// Only name, number, inclination and mean motion are set; every other field keeps its default.
TLEElements sat(std::string name, NoradID id, double inclination, double meanMotion) {
    TLEElements e;
    e.name = std::move(name);
    e.noradID = id;
    e.inclination = inclination;
    e.meanMotion = meanMotion;
    return e;
}
} // namespace

TEST(SceneBuilder, EmptyInputGivesEmptyMaps) {
    const std::vector<TLEElements> none;
    const ShellMap shells = SB::buildShellClassificationMap(none);
    EXPECT_TRUE(shells.empty());
    EXPECT_TRUE(SB::buildRenderInfoMap(none, shells).empty());
    EXPECT_TRUE(SB::buildNameMap(none).empty());
    EXPECT_TRUE(SB::buildBucketAssignment(none, shells).empty());
}

TEST(SceneBuilder, BucketsFollowTheNameAndOrbitRules) {
    // The shipped configuration's geostationary range: 0.8 to 1.2 rev/day, both ends open.
    constexpr double geoMin = 0.8, geoMax = 1.2;
    struct Case {
        TLEElements e;
        int bucket;
    };
    // A lowercase name still matches, and shells map to consecutive buckets, so shell id 3 lands
    // at shell1 + 2. The G7 object inside the open geostationary band gets geo, but a beidou-named
    // object at exactly 0.8 gets beidou, so the band test comes first. An unnamed object at
    // exactly 1.2 falls to other.
    const Case cases[] = {
        {sat("STARLINK-1007", 44713, 53.05, leoMM), SB::shell1},
        {sat("starlink-2000", 45000, 97.6, leoMM), SB::shell1 + 2},
        {sat("STARLINK-30000", 60000, 60.0, leoMM), SB::starlink},
        {sat("NAVSTAR 43 (USA 132)", 24876, 55, 2.0056), SB::gps},
        {sat("GPS BIIR-2  (PRN 13)", 24877, 55, 2.0056), SB::gps},
        {sat("ISS (ZARYA)", 25544, 51.64, leoMM), SB::stations},
        {sat("ISS DEB", 50001, 51.6, leoMM), SB::other},
        {sat("ISS OBJECT XX", 50002, 51.6, leoMM), SB::other},
        {sat("ZARYA ISS DEB", 50003, 51.6, leoMM), SB::stations},
        {sat("MISSION X", 50004, 40, leoMM), SB::stations},
        {sat("CSS (TIANHE)", 48274, 41.5, leoMM), SB::stations},
        {sat("IRIDIUM 106", 41917, 86.4, 14.34), SB::iridium},
        {sat("COSMOS 2545 (GLONASS-M)", 45358, 64.8, 2.13), SB::glonass},
        {sat("GSAT0101 (GALILEO-PFM)", 37846, 56, 1.70), SB::galileo},
        {sat("NOAA 20 (JPSS-1)", 43013, 98.7, 14.19), SB::weather},
        {sat("GOES 16", 41866, 0.1, geoMM), SB::weather},
        {sat("CHINASAT 9B", 49055, 0.05, geoMM), SB::chinaGEO},
        {sat("EKSPRESS-AM6", 40277, 0.05, geoMM), SB::russiaGEO},
        {sat("INTELSAT 901", 26824, 0.05, geoMM), SB::geo},
        {sat("BEIDOU-2 G7", 41586, 1.5, geoMM), SB::geo},
        {sat("BEIDOU-3 M1", 43001, 55, meoMM), SB::beidou},
        {sat("COMPASS-M1", 31115, 55, meoMM), SB::beidou},
        {sat("BEIDOU AT GEO MIN", 50010, 1, geoMin), SB::beidou},
        {sat("AT GEO MAX", 50011, 1, geoMax), SB::other},
        {sat("ONEWEB-0012", 44057, 87.9, 13.1), SB::other},
    };
    std::vector<TLEElements> all;
    for (const Case& c : cases) all.push_back(c.e);
    // bucketIndex on one element must agree with the batch map, and both read the shell map built
    // first.
    const ShellMap shells = SB::buildShellClassificationMap(all);
    const BucketMap buckets = SB::buildBucketAssignment(all, shells);
    for (const Case& c : cases) {
        EXPECT_EQ(SB::bucketIndex(c.e.name, c.e, shells), c.bucket) << c.e.name;
        EXPECT_EQ(buckets.at(c.e.noradID), c.bucket) << c.e.name;
    }
    // Only the two elements whose names match and whose inclinations fit a shell get an entry; 60°
    // fits none.
    EXPECT_EQ(shells.size(), 2u);
    EXPECT_EQ(shells.at(44713).id, 1);
    EXPECT_EQ(shells.at(45000).id, 3);
    EXPECT_FALSE(shells.contains(60000));
}

TEST(SceneBuilder, RenderInfoAndNamesFollowTheShippedConfiguration) {
    const std::vector<TLEElements> input{sat("STARLINK-1007", 44713, 53.05, leoMM), sat("XYZ", 25544, 51.6, leoMM),
                                         sat("GPS BIIR-2", 24877, 55, 2.0056), sat("INTELSAT 901", 26824, 0.05, geoMM),
                                         sat("BEIDOU-3 M1", 43001, 55, meoMM)};
    const ShellMap shells = SB::buildShellClassificationMap(input);
    const RenderInfoMap info = SB::buildRenderInfoMap(input, shells);
    // 25544 arrives as "XYZ" yet still gets the station size and override name, both keyed by
    // number; names without an override keep the element set's name.
    const NameMap names = SB::buildNameMap(input);
    // Colours and sizes as satellite-config.json gives them.
    const std::pair<NoradID, SatelliteRenderInfo> expected[] = {
        {44713, {Float4(1, 0.75f, 0.9f, 1), 0.0055f}},    // shell 1, low orbit
        {25544, {Float4(0.5f, 0.5f, 0.6f, 1), 0.029f}},   // no colour rule; the station's size by number
        {24877, {Float4(0.2f, 0.9f, 0.3f, 1), 0.038f}},   // GPS
        {26824, {Float4(0.3f, 0.5f, 1, 1), 0.047f}},      // geostationary
        {43001, {Float4(1, 0.35f, 0.35f, 1), 0.012f}},    // BeiDou, medium orbit
    };
    ASSERT_EQ(info.size(), std::size(expected));
    for (const auto& [norad, renderInfo] : expected) EXPECT_EQ(info.at(norad), renderInfo) << norad;
    EXPECT_EQ(names.at(25544), "International Space Station");
    EXPECT_EQ(names.at(24877), "GPS BIIR-2");
}

TEST(SceneBuilder, LaterDuplicatesWin) {
    const std::vector<TLEElements> input{
        sat("STARLINK-1", 70000, 53.0, leoMM),   // shell 1
        sat("STARLINK-1", 70000, 97.6, leoMM),   // shell 3
        sat("STARLINK-1X", 70000, 60.0, leoMM),  // no shell: the shell map keeps shell 3
    };
    const ShellMap shells = SB::buildShellClassificationMap(input);
    // The third duplicate matches no shell, yet the second's entry survives, so a non-matching
    // later duplicate does not erase a shell.
    EXPECT_EQ(shells.at(70000).id, 3);
    EXPECT_EQ(SB::buildNameMap(input).at(70000), "STARLINK-1X");
    // The bucket reads the (last) name and the shell map's entry.
    EXPECT_EQ(SB::buildBucketAssignment(input, shells).at(70000), SB::shell1 + 2);
    // Duplicates collapse into one render entry per number.
    EXPECT_EQ(SB::buildRenderInfoMap(input, shells).size(), 1u);
}

TEST(SceneBuilder, LabelsAreByteExact) {
    // Labels join the name, an optional "Shell N" and "#number" with two spaces; for 25544 the
    // override replaces the name.
    EXPECT_EQ(SB::satelliteLabel(sat("STARLINK-1007", 44713, 53.05, leoMM)), "STARLINK-1007  Shell 1  #44713");
    EXPECT_EQ(SB::satelliteLabel(sat("STARLINK-30000", 60000, 60, leoMM)), "STARLINK-30000  #60000");
    EXPECT_EQ(SB::satelliteLabel(sat("ISS (ZARYA)", 25544, 51.64, leoMM)), "International Space Station  #25544");
    // The shell part reads the element set's own name, not the override.
    EXPECT_EQ(SB::satelliteLabel(sat("STARLINK-X", 25544, 53.0, leoMM)),
              "International Space Station  Shell 1  #25544");

    // 420.5 km above the equator.
    const Float3 leo(1.0f + 420.5f / 6378.137f, 0, 0);
    // Altitude is the position in Earth radii scaled to km, minus the surface radius. The period
    // is 1440 / mean motion: 1440 / 15.5 ≈ 92.9 gives 93 min.
    EXPECT_EQ(SB::followInfoLabel(sat("ISS (ZARYA)", 25544, 51.64, leoMM), leo),
              "International Space Station  #25544\nAlt: 420 km \xC2\xB7 Inc: 52\xC2\xB0 \xC2\xB7 Per: 93 min");
    // Halves round away from zero; a standing satellite has no period.
    EXPECT_EQ(SB::followInfoLabel(sat("STILL", 7, -2.5, 0.0), leo), "STILL  #7\nAlt: 420 km \xC2\xB7 Inc: -3\xC2\xB0");
    // The inclination is rounded in single precision: just below a half in
    // double, exactly a half once in single.
    const std::pair<double, std::string_view> inclinations[] = {
        {0.49999999, "1"}, {-0.49999999, "-1"}, {97.4999, "97"}, {97.5, "98"}, {0.4999, "0"}};
    // Each pair is an input inclination and the digits expected; 97.5 → 98 and −0.49999999 → −1
    // show rounding away from zero on both signs.
    for (const auto& [inclination, text] : inclinations) {
        EXPECT_EQ(SB::followInfoLabel(sat("I", 3, inclination, 0.0), leo),
                  "I  #3\nAlt: 420 km \xC2\xB7 Inc: " + std::string(text) + "\xC2\xB0")
            << inclination;
    }
    // Over the pole the ellipsoid is lower: 6356.75 km radius.
    const Float3 pole(0, (6356.752f + 1000.5f) / 6378.137f, 0);
    // y scales back to 6356.752 + 1000.5 km, so subtracting the polar radius leaves 1000.5, and 12
    // rev/day gives 1440 / 12 = 120 min.
    EXPECT_EQ(SB::followInfoLabel(sat("P", 8, 90.0, 12.0), pole),
              "P  #8\nAlt: 1000 km \xC2\xB7 Inc: 90\xC2\xB0 \xC2\xB7 Per: 120 min");
    // The Earth's centre: about -6378 km, no failure.
    EXPECT_EQ(SB::followInfoLabel(sat("C", 9, 10.0, 1.0), Float3(0)),
              "C  #9\nAlt: -6378 km \xC2\xB7 Inc: 10\xC2\xB0 \xC2\xB7 Per: 1440 min");
}

// NaN or out-of-range values print "--" for altitude and inclination. The period is dropped when
// 1440 divided by the mean motion is NaN or, for 1e-300, too large to write.
TEST(SceneBuilder, FollowLabelWithNumbersItCannotWrite) {
    EXPECT_EQ(SB::followInfoLabel(sat("N", 1, NAN, 1e-300), Float3(NAN, 0, 0)),
              "N  #1\nAlt: -- km \xC2\xB7 Inc: --\xC2\xB0");
    EXPECT_EQ(SB::followInfoLabel(sat("H", 2, 1e300, NAN), Float3(1e30f, 0, 0)),
              "H  #2\nAlt: -- km \xC2\xB7 Inc: --\xC2\xB0");
}
