/*
 * Checks the fixed Starlink shell table and its display names, and how classifyShell picks a shell
 * from inclination alone. It also checks how classify groups satellites into planes by RAAN, and
 * that shell equality and hashing read every field.
 */
#include "ZeltoCore/StarlinkClassifier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace zelto;

namespace {

// Builds elements carrying only the id, inclination and RAAN the classifier reads here; every
// other field keeps its default.
TLEElements withOrbit(NoradID id, double inclination, double raan = 0) {
    TLEElements e;
    e.noradID = id;
    e.inclination = inclination;
    e.raan = raan;
    return e;
}

} // namespace

TEST(StarlinkClassifier, ShellTableAndNames) {
    const std::vector<StarlinkShell> expected{
        {1, 53.0, 550.0, 72, 22}, {2, 70.0, 570.0, 36, 20}, {3, 97.6, 560.0, 6, 58},
        {4, 53.2, 540.0, 72, 22}, {5, 43.0, 530.0, 72, 22}};
    EXPECT_EQ(StarlinkClassifier::shells(), expected);
    const char* names[] = {"Shell 1 (550 km, 53.0\u00B0)", "Shell 2 (570 km, 70.0\u00B0)",
                           "Shell 3 (560 km, 97.6\u00B0)", "Shell 4 (540 km, 53.2\u00B0)",
                           "Shell 5 (530 km, 43.0\u00B0)"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i].displayName(), names[i]);
    // displayName drops the altitude's fraction, so 549.9 shows as 549, and prints the inclination
    // with all the digits needed to reproduce the double, so 0.1 + 0.2 shows its full value.
    EXPECT_EQ((StarlinkShell{7, 0.1 + 0.2, 549.9, 1, 1}).displayName(), "Shell 7 (549 km, 0.30000000000000004\u00B0)");
}

TEST(StarlinkClassifier, NearestShellWithStrictBoundsAndEarlierRowOnTies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A shell fits only when strictly less than 2 degrees away: 51.0, 45.0 and 72.0 fall out,
    // while 51.64, 44.9 and 99.59 fit. 53.1 lies equally far from 53.0 and 53.2 and takes shell 1,
    // the earlier row; 53.11 is nearer shell 4. NaN, infinity and negative angles give none.
    const std::pair<double, std::optional<int64_t>> cases[] = {
        {53.0, 1},  {53.2, 4},  {53.1, 1},  {53.11, 4}, {51.0, std::nullopt}, {51.64, 1}, {55.0, 4},
        {45.0, std::nullopt}, {44.9, 5}, {97.6, 3}, {99.59, 3}, {69.0, 2},  {72.0, std::nullopt},
        {0.0, std::nullopt}, {nan, std::nullopt}, {inf, std::nullopt}, {-53.0, std::nullopt},
    };
    for (const auto& [inclination, shell] : cases) {
        const auto got = StarlinkClassifier::classifyShell(withOrbit(1, inclination));
        EXPECT_EQ(got ? std::optional<int64_t>(got->id) : std::nullopt, shell) << inclination;
    }
}

TEST(StarlinkClassifier, PlanesByRaanWithHalfSpacingWindows) {
    // Shell 1's 72 planes sit 5 degrees apart and halves round up, so 2.5 and 7.49 land in plane
    // 1, while -1.0, 357.5 and 720.0 wrap to plane 0. Shell 3's six planes sit 60 degrees apart,
    // so 29.9 is plane 0, 30.0 is plane 1 and 330.0 wraps to 0. Satellite 99 fits no shell and
    // 98's NaN RAAN is dropped, leaving nine assignments.
    const std::vector<TLEElements> input{
        withOrbit(10, 53.0, 2.5),   withOrbit(11, 53.0, -1.0), withOrbit(12, 53.0, 357.5),
        withOrbit(13, 53.0, 720.0), withOrbit(14, 53.0, 7.49),  withOrbit(15, 53.0, 2.5),
        withOrbit(30, 97.6, 29.9),  withOrbit(31, 97.6, 30.0),  withOrbit(32, 97.6, 330.0),
        withOrbit(99, 60.0, 0.0),  // no shell
        withOrbit(98, 53.0, std::numeric_limits<double>::quiet_NaN()),
    };
    auto result = StarlinkClassifier::classify(input);
    // One shell's assignments stand together in ascending RAAN; equal RAANs keep input order.
    std::vector<std::pair<NoradID, int64_t>> shell1, shell3;
    for (const auto& a : result) (a.shell.id == 1 ? shell1 : shell3).emplace_back(a.noradID, a.planeIndex);
    EXPECT_EQ(shell1, (std::vector<std::pair<NoradID, int64_t>>{
                          {11, 0}, {10, 1}, {15, 1}, {14, 1}, {12, 0}, {13, 0}}));
    EXPECT_EQ(shell3, (std::vector<std::pair<NoradID, int64_t>>{{30, 0}, {31, 1}, {32, 0}}));
    EXPECT_EQ(result.size(), 9u);
    const auto firstShell3 = std::find_if(result.begin(), result.end(), [](auto& a) { return a.shell.id == 3; });
    // Shell 3's assignments form one contiguous block, either after or before shell 1's.
    EXPECT_TRUE(std::all_of(firstShell3, result.end(), [](auto& a) { return a.shell.id == 3; }) ||
                std::all_of(result.begin(), firstShell3, [](auto& a) { return a.shell.id == 3; }));

    EXPECT_TRUE(StarlinkClassifier::classify({}).empty());
    const std::vector<TLEElements> none{withOrbit(1, 10.0), withOrbit(2, 80.0)};
    EXPECT_TRUE(StarlinkClassifier::classify(none).empty());
}

TEST(StarlinkClassifier, EqualityAndHashCoverAllFields) {
    StarlinkShell a{1, 53.0, 550.0, 72, 22};
    StarlinkShell b = a;
    b.satsPerPlane = 23;
    EXPECT_NE(a, b);
    StarlinkShell z1{0, 0.0, -0.0, 0, 0}, z2{0, -0.0, 0.0, 0, 0};
    EXPECT_EQ(z1, z2);
    // Signed zeros compare equal and also hash alike.
    EXPECT_EQ(std::hash<StarlinkShell>{}(z1), std::hash<StarlinkShell>{}(z2));
    std::unordered_set<StarlinkShell> set(StarlinkClassifier::shells().begin(), StarlinkClassifier::shells().end());
    EXPECT_EQ(set.size(), 5u);
}
