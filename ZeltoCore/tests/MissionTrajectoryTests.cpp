/*
 * Checks that mission trajectory JSON decodes strictly, re-encodes to an equal value and loads
 * from a resource folder, and that the interpolator built from its states gives positions and
 * velocities in the rendering frame. sampleJSON supplies one valid document, and each test spoils
 * or reshapes a copy of it. The interpolator tests build MissionTrajectory values directly through
 * withStates, skipping JSON, so they can feed unsorted, non-finite or single samples. Expected
 * values divide kilometres by 6378.137 and reorder the axes: x stays x, input z becomes y, and
 * input y becomes minus z.
 */
#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/TrajectoryInterpolator.hpp"

#include "Bundle/Bundle.hpp"

#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace zelto;
using nlohmann::json;

namespace {

// Every key here is one the strict decoder demands, except noradId, which the first test removes
// to show it is optional. The two states are in time order and 60 s apart.
json sampleJSON() {
    return json{
        {"name", "Test"},
        {"spkid", -1024},
        {"noradId", 12345},
        {"center", "Earth"},
        {"frame", "EME2000"},
        {"units", {{"position", "km"}, {"velocity", "km/s"}}},
        {"startTime", "a"},
        {"endTime", "b"},
        {"stepSeconds", 60},
        {"color", {1.0, 0.5, 0.25, 1.0}},
        {"markerSize", 0.02},
        {"trailWidth", 2},
        {"description", "d"},
        {"states",
         {{{"t", 100.0}, {"x", 7000.0}, {"y", 0.0}, {"z", 0.0}, {"vx", 0.0}, {"vy", 7.5}, {"vz", 0.0}},
          {{"t", 160.0}, {"x", 6900.0}, {"y", 450.0}, {"z", 10.0}, {"vx", -1.0}, {"vy", 7.4}, {"vz", 0.3}}}},
    };
}

// Serialises with dump so the tests go through the same string entry point that file contents
// would.
std::optional<MissionTrajectory> decode(const json& j) { return MissionTrajectory::decode(j.dump()); }

TEST(MissionTrajectory, DecodesStrictlyWithOptionalNoradId) {
    auto full = decode(sampleJSON());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "Test");
    EXPECT_EQ(full->noradId, 12345);
    EXPECT_EQ(full->units.velocity, "km/s");
    EXPECT_EQ(full->color, (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_FLOAT_EQ(full->markerSize, 0.02f);
    ASSERT_EQ(full->states.size(), 2u);
    EXPECT_EQ(full->states[1].vz, 0.3);
    // Round trip: encode followed by decode must give back an equal trajectory, compared as
    // optionals, so an empty result would also fail.
    EXPECT_EQ(MissionTrajectory::decode(full->encode()), full);

    auto j = sampleJSON();
    j.erase("noradId");
    // An unknown key is tolerated, so strictness covers only missing and mistyped keys.
    j["extra"] = "ignored";
    auto without = decode(j);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->noradId);
    EXPECT_EQ(MissionTrajectory::decode(without->encode()), without);
}

TEST(MissionTrajectory, AnyMissingOrMistypedFieldRejectsTheFile) {
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    // Each case changes exactly one thing in an otherwise valid document, so a failure names the
    // single change that was let through. "key in other case" shows that key matching is
    // case-sensitive.
    const Case cases[] = {
        {"no description", [](json& j) { j.erase("description"); }},
        {"no units.velocity", [](json& j) { j["units"].erase("velocity"); }},
        {"spkid as text", [](json& j) { j["spkid"] = "-1024"; }},
        {"fractional stepSeconds", [](json& j) { j["stepSeconds"] = 2.5; }},
        {"colour entry as text", [](json& j) { j["color"][1] = "red"; }},
        {"states not an array", [](json& j) { j["states"] = json::object(); }},
        {"state without vz", [](json& j) { j["states"][1].erase("vz"); }},
        {"state time as text", [](json& j) { j["states"][0]["t"] = "100"; }},
        {"key in other case", [](json& j) { j["Name"] = j["name"]; j.erase("name"); }},
        {"root is an array", [](json& j) { j = json::array({j}); }},
    };
    for (const Case& c : cases) {
        json j = sampleJSON();
        c.spoil(j);
        EXPECT_FALSE(decode(j)) << c.what;
    }
    // Malformed text and empty text both give an empty optional instead of throwing.
    EXPECT_FALSE(MissionTrajectory::decode("{not json"));
    EXPECT_FALSE(MissionTrajectory::decode(""));
}

TEST(MissionTrajectory, IntegerFieldsReadAnyWholeNumber) {
    json j = sampleJSON();
    j["noradId"] = 25544.0;
    j["spkid"] = -1.024e3;
    j["stepSeconds"] = 6e1;
    const auto m = decode(j);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->noradId, 25544);
    EXPECT_EQ(m->spkid, -1024);
    EXPECT_EQ(m->stepSeconds, 60);
    for (const char* key : {"noradId", "spkid"}) {
        json fraction = sampleJSON();
        fraction[key] = 2.5;
        EXPECT_FALSE(decode(fraction)) << key;
    }
}

TEST(MissionTrajectory, SamplesOutOfOrderAreSortedAndRepeatedTimesDropped) {
    auto j = sampleJSON();
    auto& s = j["states"];
    // late is the t=160 sample, while early and again are both t=100 samples.
    json late = s[1], early = s[0], again = s[0];
    again["x"] = 1.0; // same time as `early`, comes later in the file: dropped
    // In this order the x=1 copy comes before the original t=100 sample. The check on x below
    // expects that copy to be the one kept, so among equal times the sample earlier in the file
    // survives.
    s = json::array({late, again, early});
    auto m = decode(j);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->states.size(), 2u);
    EXPECT_EQ(m->states[0].t, 100.0);
    EXPECT_EQ(m->states[0].x, 1.0);
    EXPECT_EQ(m->states[1].t, 160.0);

    MissionTrajectory handMade;
    // These hand-made states bypass decode. The interpolator itself is expected to sort them and
    // drop the NaN time, leaving epochs 10, 30 and 50.
    handMade.states = {{50, 1, 0, 0, 0, 0, 0}, {10, 2, 0, 0, 0, 0, 0}, {NAN, 0, 0, 0, 0, 0, 0}, {30, 3, 0, 0, 0, 0, 0}};
    TrajectoryInterpolator interp(handMade);
    EXPECT_EQ(interp.epochs(), (std::vector<double>{10, 30, 50}));
}

// Writes "mission.json" and "broken.json" into a temporary folder and loads by the name without
// its extension. A file that fails to decode and a name with no file both give no trajectory.
TEST(MissionTrajectory, LoadsFromTheResourceFolder) {
    const testsupport::TempDir folder("zelto-trajectory");
    const auto& dir = folder.path();
    std::ofstream(dir / "mission.json") << sampleJSON().dump();
    std::ofstream(dir / "broken.json") << "{\"name\": 1}";
    // The override lasts until the end of the scope, so it must be declared before the loads and
    // outlive them.
    platform::ScopedBundleOverride o("ZeltoCore", dir);
    EXPECT_TRUE(MissionTrajectory::loadBundled("mission"));
    EXPECT_FALSE(MissionTrajectory::loadBundled("broken"));
    EXPECT_FALSE(MissionTrajectory::loadBundled("absent"));
}

// Runs against the resource shipped with the build. It checks the sample count, the first sample,
// that every radius lies strictly between 6500 and 413200 km, and that times rise strictly.
TEST(MissionTrajectory, BuiltArtemisResourceIsUsable) {
    auto m = MissionTrajectory::loadBundled("artemis2");
    ASSERT_TRUE(m) << "artemis2.json missing from the build's resources";
    ASSERT_EQ(m->states.size(), 3262u);
    EXPECT_EQ(m->color.size(), 4u);
    EXPECT_EQ(m->stepSeconds, 240);
    // First sample 2026-04-02T01:57:37.084 UTC.
    EXPECT_NEAR(m->states.front().t, 1775095057.084, 1e-3);
    EXPECT_EQ(m->states.front().x, -24468.231698271986);
    for (size_t i = 0; i < m->states.size(); ++i) {
        const auto& s = m->states[i];
        const double r = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        ASSERT_GT(r, 6500.0);
        ASSERT_LT(r, 413200.0);
        if (i > 0) {
            ASSERT_GT(s.t, m->states[i - 1].t);
        }
    }
    TrajectoryInterpolator interp(*m);
    // 17 s past sample 1000 falls inside an interval rather than on a sample, so the call must
    // actually interpolate.
    EXPECT_TRUE(interp.interpolate(Date::fromUnix(m->states[1000].t + 17)));
}

MissionTrajectory withStates(std::vector<TrajectoryState> states) {
    MissionTrajectory m;
    m.states = std::move(states);
    return m;
}

// A trajectory needs at least two samples. The span is closed at both ends, so 1000 and 1060 are
// accepted while 999 and 1061 are refused; NaN and infinite dates are refused as well.
TEST(TrajectoryInterpolator, SpanEndsAndTooFewSamples) {
    const TrajectoryState a{1000, 7000, 100, 200, 1, 7, 0.5}, b{1060, 7100, 520, 230, 2, 7, 0.5};
    EXPECT_FALSE(TrajectoryInterpolator(withStates({a})).interpolate(Date::fromUnix(1000)));
    EXPECT_FALSE(TrajectoryInterpolator(withStates({})).interpolate(Date::fromUnix(1000)));

    TrajectoryInterpolator two(withStates({a, b}));
    auto first = two.interpolate(Date::fromUnix(1000));
    auto last = two.interpolate(Date::fromUnix(1060));
    ASSERT_TRUE(first && last);
    // k converts km and km/s to rendering units. For example, input y=100 km becomes rendering z =
    // -100/6378.137 ≈ -0.01568.
    const float k = static_cast<float>(1.0 / 6378.137);
    EXPECT_FLOAT_EQ(first->position.x, static_cast<float>(7000 / 6378.137));
    EXPECT_FLOAT_EQ(first->position.y, static_cast<float>(200 / 6378.137));
    EXPECT_FLOAT_EQ(first->position.z, static_cast<float>(-100 / 6378.137));
    EXPECT_NEAR(first->velocity.x, 1 * k, 1e-9);
    EXPECT_NEAR(last->position.z, -520 * k, 1e-7);
    EXPECT_NEAR(last->velocity.x, 2 * k, 1e-9);
    EXPECT_TRUE(two.interpolate(Date::fromUnix(1030)));
    EXPECT_FALSE(two.interpolate(Date::fromUnix(999)));
    EXPECT_FALSE(two.interpolate(Date::fromUnix(1061)));
    EXPECT_FALSE(two.interpolate(Date{NAN}));
    EXPECT_FALSE(two.interpolate(Date{INFINITY}));
}

// Each case puts a point 6378.137 km along one input axis, which maps to a unit vector. Input y
// lands on rendering -z and input z on rendering +y.
TEST(TrajectoryInterpolator, AxesMapToTheRenderingFrame) {
    struct Case {
        double x, y, z;
        Float3 expected;
    } cases[] = {{6378.137, 0, 0, {1, 0, 0}}, {0, 6378.137, 0, {0, 0, -1}}, {0, 0, 6378.137, {0, 1, 0}}};
    for (const Case& c : cases) {
        // Two identical samples 10 s apart with zero velocity, so the midpoint at t=5 must equal
        // the fixed point exactly.
        TrajectoryInterpolator i(withStates({{0, c.x, c.y, c.z, 0, 0, 0}, {10, c.x, c.y, c.z, 0, 0, 0}}));
        auto s = i.interpolate(Date::fromUnix(5));
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->position.x, c.expected.x, 1e-7);
        EXPECT_NEAR(s->position.y, c.expected.y, 1e-7);
        EXPECT_NEAR(s->position.z, c.expected.z, 1e-7);
    }
}

TEST(TrajectoryInterpolator, StraightLineIsExactAndVelocityIsContinuous) {
    // Constant velocity: position x0 + v t on every interval, uneven spacing.
    const double v[3] = {1.5, -2.0, 0.25};
    std::vector<TrajectoryState> states;
    // The samples are unevenly spaced, including a 1-second interval from 540 to 541. Each
    // sample's velocity matches its position slope, so the test expects the line to be reproduced
    // within 2e-6 everywhere and the velocity to stay constant.
    for (double t : {0.0, 60.0, 300.0, 540.0, 541.0, 900.0})
        states.push_back({t, 7000 + v[0] * t, -3000 + v[1] * t, 100 + v[2] * t, v[0], v[1], v[2]});
    TrajectoryInterpolator line(withStates(states));
    // A step of 13.7 s does not line up with the sample times, so most queries fall between
    // samples; the last query is at 890.5.
    for (double t = 0; t <= 900; t += 13.7) {
        auto s = line.interpolate(Date::fromUnix(t));
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->position.x, (7000 + v[0] * t) / 6378.137, 2e-6);
        EXPECT_NEAR(s->position.y, (100 + v[2] * t) / 6378.137, 2e-6);
        EXPECT_NEAR(s->position.z, -(-3000 + v[1] * t) / 6378.137, 2e-6);
        EXPECT_NEAR(s->velocity.z, -v[1] / 6378.137, 1e-9);
    }

    // Curved path: just before and after an inner sample the velocity agrees.
    std::vector<TrajectoryState> curve = {{0, 7000, 0, 0, 0, 7.5, 0}, {100, 6960, 749, 0, -0.8, 7.45, 0},
                                          {200, 6840, 1490, 0, -1.6, 7.3, 0}};
    TrajectoryInterpolator c(withStates(curve));
    // Querying 0.1 ms either side of the t=100 sample compares the velocities of the two
    // neighbouring intervals at their shared end.
    auto before = c.interpolate(Date::fromUnix(100 - 1e-4));
    auto after = c.interpolate(Date::fromUnix(100 + 1e-4));
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(before->velocity.x, after->velocity.x, 1e-6);
    EXPECT_NEAR(before->velocity.z, after->velocity.z, 1e-6);
}

} // namespace
