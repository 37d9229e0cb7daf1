/*
 * Tests LaunchReplayManager, which replays a MissionTrajectory against a SimulationClock. start
 * takes the first sample's time as the launch epoch, seeks the clock to MET -5 and sets warp 1.
 * Each update then turns a date into mission elapsed time, finds the current and next shot in the
 * static cameraScript, and proposes a camera distance, elevation, optional azimuth, time warp and
 * event name. While inactive, update proposes nothing. The tests cover the empty and inactive
 * cases, shot blending, azimuth easing, the warp and shot tables, and a full walk over a synthetic
 * trajectory and the bundled one.
 */
#include "ZeltoRuntime/LaunchReplayManager.hpp"
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"

#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/TrajectoryInterpolator.hpp"
#include "ZeltoCore/SimulationClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace zelto;

namespace {
// The first synthetic sample sits at this time, so the replay's launchEpoch equals it and atMET(0)
// is the launch instant.
constexpr double launchUnix = 1775000000.0;  // 2026-03-31

// A straight climb along the equatorial x axis, one sample a minute.
MissionTrajectory syntheticTrajectory(size_t samples) {
    // Sample i lies 60·i seconds after launchUnix, and the value after the time grows 2 per
    // second: i = 2 gives t = launchUnix + 120 and 6478.137 + 240 = 6718.137. A count of zero
    // leaves states empty.
    MissionTrajectory t;
    t.name = "Synthetic";
    t.color = {0.2f, 0.4f, 0.6f, 0.8f};
    t.markerSize = 0.02f;
    for (size_t i = 0; i < samples; ++i) {
        const double dt = 60.0 * static_cast<double>(i);
        t.states.push_back(TrajectoryState{launchUnix + dt, 6478.137 + 2.0 * dt, 100.0, 0.0, 2.0, 0.0, 0.0});
    }
    return t;
}

// Single-precision conversions, used only to state the azimuth checks in degrees.
float degrees(float radians) { return radians * 180.0f / 3.14159265f; }
float radians(float degrees) { return degrees * 3.14159265f / 180.0f; }

// Converts mission elapsed seconds into an absolute Date; negative values fall before launch, and
// atMET(-5) is where start parks the clock.
Date atMET(double met) { return Date::fromUnix(launchUnix + met); }
} // namespace

// Without start, update proposes nothing and the accessors report their reset values.
TEST(LaunchReplay, InactiveManagerProposesNothing) {
    LaunchReplayManager replay;
    EXPECT_FALSE(replay.update(atMET(100), 0, Float3(1, 0, 1), std::nullopt));
    EXPECT_FALSE(replay.isActive());
    EXPECT_EQ(replay.missionElapsedTime(), 0);
    EXPECT_EQ(replay.currentEventName(), "");
}

// An empty trajectory gives start nothing to anchor on, so the replay stays inactive and the clock
// keeps its date and its warp of 50.
TEST(LaunchReplay, StartWithoutSamplesLeavesEverythingAlone) {
    LaunchReplayManager replay;
    SimulationClock clock(Date::fromUTC(2026, 1, 1));
    clock.setTimeWarp(50);
    clock.setPaused(true);
    const Date before = clock.currentDate();
    replay.start(syntheticTrajectory(0), clock);
    EXPECT_FALSE(replay.isActive());
    EXPECT_EQ(clock.currentDate(), before);
    EXPECT_EQ(clock.timeWarp(), 50);
}

TEST(LaunchReplay, StartSeeksTheClockToTheCountdown) {
    LaunchReplayManager replay;
    SimulationClock clock(Date::fromUTC(2026, 1, 1));
    clock.setTimeWarp(50);
    clock.setPaused(true);
    // start overrides the warp of 50 set above with 1, and reports COUNTDOWN at MET -5 until the
    // first update.
    replay.start(syntheticTrajectory(3), clock);
    EXPECT_TRUE(replay.isActive());
    EXPECT_EQ(replay.launchEpoch(), launchUnix);
    EXPECT_EQ(replay.missionElapsedTime(), -5);
    EXPECT_EQ(replay.currentEventName(), "COUNTDOWN");
    EXPECT_EQ(clock.currentDate(), atMET(-5));
    EXPECT_EQ(clock.timeWarp(), 1);

    // The first update at MET -5 falls in the LIFTOFF shot, so the event name switches from
    // COUNTDOWN and that shot's framing is proposed: distance 1.02, elevation 0.08, warp 1.
    const auto u = replay.update(clock.continuousDate(), 0.3f, Float3(1, 0, 1), Float3(0, 0, 0.001f));
    ASSERT_TRUE(u);
    EXPECT_DOUBLE_EQ(u->missionElapsedTime, -5);
    EXPECT_EQ(u->targetTimeWarp, 1);
    EXPECT_EQ(u->eventName, "LIFTOFF");
    EXPECT_EQ(replay.currentEventName(), "LIFTOFF");
    EXPECT_FLOAT_EQ(u->targetDistance, 1.02f);
    EXPECT_FLOAT_EQ(u->targetElevation, 0.08f);
    EXPECT_FALSE(u->targetAzimuth);  // the liftoff shot looks at the Earth

    // stop clears the active flag, the MET and the event name but keeps the launch epoch; later
    // updates propose nothing.
    replay.stop();
    EXPECT_FALSE(replay.isActive());
    EXPECT_EQ(replay.missionElapsedTime(), 0);
    EXPECT_EQ(replay.currentEventName(), "");
    EXPECT_EQ(replay.launchEpoch(), launchUnix);
    EXPECT_FALSE(replay.update(clock.continuousDate(), 0, Float3(1, 0, 1), std::nullopt));
}

TEST(LaunchReplay, ShotsHoldThenBlendIntoTheNext) {
    LaunchReplayManager replay;
    SimulationClock clock(Date::fromUTC(2026, 1, 1));
    // Two samples are enough: updates at MET 100 and 2000 still propose shots, so the framing
    // follows MET alone.
    replay.start(syntheticTrajectory(2), clock);
    const Float3 marker(0.5f, 0.1f, 0.8f);
    const float az0 = 0.2f;

    // MET 60: p = 55/65, still pure rocket cam, which looks 0.3 s back along the path.
    const Float3 velocity(0.001f, 0, -0.002f);
    // ROCKET CAM spans MET 5 to 70, so p is just below the 0.85 where blending starts. The desired
    // heading aims at the marker moved 0.3 velocity units back, and the proposal covers only 6 %
    // of the way from az0.
    auto u = replay.update(atMET(60), az0, marker, velocity);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->eventName, "ROCKET CAM");
    EXPECT_FLOAT_EQ(u->targetDistance, 1.03f);
    EXPECT_FLOAT_EQ(u->targetElevation, 0.12f);
    const float rocketDesired = std::atan2(marker.x - 0.3f * velocity.x, marker.z - 0.3f * velocity.z);
    ASSERT_TRUE(u->targetAzimuth);
    EXPECT_FLOAT_EQ(*u->targetAzimuth, az0 + 0.06f * (rocketDesired - az0));

    // MET 64: p ~ 0.9077, w ~ 0.330; the framing already follows MAX-Q's spacecraft shot.
    u = replay.update(atMET(64), az0, marker, velocity);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->eventName, "ROCKET CAM");
    // Distance blends linearly by w: 1.0465 lies about a third of the way from the rocket cam's
    // 1.03 toward MAX-Q's, while eventName still names the current shot.
    EXPECT_NEAR(u->targetDistance, 1.0465f, 1e-4f);
    const double p = 59.0 / 65.0;
    // The smoothstep input is u = (p − 0.85) / 0.15 ≈ 0.385, so the blend runs over the last 15 %
    // of a shot.
    const float uu = static_cast<float>((p - 0.85) / 0.15);
    const float w = uu * uu * (3 - 2 * uu);
    EXPECT_NEAR(w, 0.330f, 1e-3f);
    // Once blending, the base heading is the marker itself, without the rocket cam's look-back,
    // plus an offset that w mixes from 0 toward MAX-Q's −0.5.
    const float desired = std::atan2(marker.x, marker.z) + (0.0f * (1 - w) + -0.5f * w);
    ASSERT_TRUE(u->targetAzimuth);
    EXPECT_FLOAT_EQ(*u->targetAzimuth, az0 + 0.06f * (desired - az0));

    // No marker, or a marker over the pole: no azimuth.
    EXPECT_FALSE(replay.update(atMET(100), az0, std::nullopt, std::nullopt)->targetAzimuth);
    // A marker whose x–z projection is only 0.0005 long gives no usable heading.
    EXPECT_FALSE(replay.update(atMET(100), az0, Float3(0.0005f, 1, 0), std::nullopt)->targetAzimuth);
    // An Earth shot proposes none either.
    EXPECT_FALSE(replay.update(atMET(2000), az0, marker, std::nullopt)->targetAzimuth);
}

TEST(LaunchReplay, AzimuthTakesTheShortWayAndSurvivesBadAngles) {
    LaunchReplayManager replay;
    SimulationClock clock(Date::fromUTC(2026, 1, 1));
    replay.start(syntheticTrajectory(2), clock);
    // MET 3600 starts "LEAVING EARTH": spacecraft, no offset, p = 0.
    const Float3 marker(0, 0, 2);  // atan2(0, 2) = 0
    // The current angle is 350° and the desired one 0°. The expected +0.6° step shows the
    // difference is wrapped to +10° rather than taken as −350°.
    const float current = radians(350);
    const auto u = replay.update(atMET(3600), current, marker, std::nullopt);
    ASSERT_TRUE(u && u->targetAzimuth);
    EXPECT_NEAR(degrees(*u->targetAzimuth - current), 0.6f, 1e-3f);  // 10 degrees ahead, 6 % of it

    // With 2000 extra turns added, the proposal still lands within 1° of this input, so the
    // current angle is not reduced to one turn before stepping.
    const float far = radians(350) + 2000.0f * 6.283185f;
    const auto f = replay.update(atMET(3600), far, marker, std::nullopt);
    ASSERT_TRUE(f && f->targetAzimuth);
    EXPECT_LT(std::abs(*f->targetAzimuth - far), radians(1));

    // NaN and ±infinity yield no azimuth, while the huge but finite 1e30 still yields a finite
    // one.
    for (const float bad : {NAN, INFINITY, -INFINITY, 1e30f}) {
        const auto b = replay.update(atMET(3600), bad, marker, std::nullopt);
        ASSERT_TRUE(b);
        if (std::isfinite(bad)) {
            ASSERT_TRUE(b->targetAzimuth);
            EXPECT_TRUE(std::isfinite(*b->targetAzimuth));
        } else {
            EXPECT_FALSE(b->targetAzimuth);
        }
    }
}

// Each pair is a MET and its expected warp. The pairs 19.9/20 and 86399/86400 make band starts
// inclusive, and 2e6 shows the last band continuing past 455000.
TEST(LaunchReplay, WarpTableAndShotLookup) {
    const std::pair<double, double> warps[] = {{-3, 1},     {19.9, 1},     {20, 2},       {70, 1},     {85, 3},
                                               {130, 1},    {165, 8},      {500, 1},      {899, 5},    {3599, 40},
                                               {6000, 60},  {12999, 2},    {86399, 400},  {86400, 800}, {424999, 200},
                                               {450000, 80}, {455000, 600}, {2e6, 600}};
    for (const auto& [met, warp] : warps) EXPECT_EQ(LaunchReplayManager::autoTimeWarp(met), warp) << met;

    const auto& script = LaunchReplayManager::cameraScript();
    EXPECT_EQ(script.size(), 14u);
    // Each row's endMET equals the next row's startMET, so the script has no gaps or overlaps.
    for (size_t i = 0; i + 1 < script.size(); ++i) EXPECT_EQ(script[i].endMET, script[i + 1].startMET);

    // Each triple gives a MET, the current shot and the next shot. The change at 5 is inclusive,
    // the final row is its own next, and 999999, −10.5 and NaN fall back to the first row and its
    // successor.
    const std::tuple<double, std::string_view, std::string_view> lookups[] = {
        {-10, "LIFTOFF", "ROCKET CAM"},       {4.99, "LIFTOFF", "ROCKET CAM"},
        {5, "ROCKET CAM", "MAX-Q"},           {449999, "LUNAR FLYBY", "HOMEWARD BOUND"},
        {450000, "HOMEWARD BOUND", "HOMEWARD BOUND"}, {999999, "LIFTOFF", "ROCKET CAM"},
        {-10.5, "LIFTOFF", "ROCKET CAM"},     {NAN, "LIFTOFF", "ROCKET CAM"}};
    for (const auto& [met, current, next] : lookups) {
        const auto [c, n] = LaunchReplayManager::findPresets(met);
        EXPECT_EQ(c.name, current) << met;
        EXPECT_EQ(n.name, next) << met;
    }
}

TEST(LaunchReplay, SyntheticAndArtemisReplaysRunTheScript) {
    std::vector<MissionTrajectory> trajectories{syntheticTrajectory(120)};
    const ZeltoSimulationSession bundled;  // loads the shipped "artemis2"
    ASSERT_TRUE(bundled.trajectoryInterpolator()) << "the artemis2 resource should be built";
    // This joins the synthetic 120-sample trajectory, whose span is 119 × 60 = 7140 s.
    trajectories.push_back(bundled.trajectoryInterpolator()->trajectory());

    for (const MissionTrajectory& trajectory : trajectories) {
        SCOPED_TRACE(trajectory.name);
        const TrajectoryInterpolator interpolator(trajectory);
        LaunchReplayManager replay;
        SimulationClock clock(Date::fromUTC(2026, 1, 1));
        replay.start(trajectory, clock);
        ASSERT_TRUE(replay.isActive());
        const double span = trajectory.states.back().t - trajectory.states.front().t;

        std::vector<std::string> events;
        float azimuth = 0;
        size_t withAzimuth = 0;
        // Walk the whole mission, a frame every few hundred simulated seconds.
        for (double met = -5; met <= span; met += 97.0) {
            const Date now = Date::fromUnix(replay.launchEpoch() + met);
            // When interpolation yields nothing, both marker and velocity go in as nullopt.
            const auto marker = interpolator.interpolate(now);
            const auto u = replay.update(now, azimuth, marker ? std::optional(marker->position) : std::nullopt,
                                         marker ? std::optional(marker->velocity) : std::nullopt);
            ASSERT_TRUE(u);
            EXPECT_TRUE(std::isfinite(u->targetDistance) && std::isfinite(u->targetElevation));
            // Every proposal's warp must match the static table for its MET.
            EXPECT_EQ(u->targetTimeWarp, LaunchReplayManager::autoTimeWarp(met));
            if (u->targetAzimuth) {
                ASSERT_TRUE(std::isfinite(*u->targetAzimuth));
                // Each proposed azimuth is fed back as the next current angle, so the 6 % easing
                // accumulates across frames.
                azimuth = *u->targetAzimuth;
                ++withAzimuth;
            }
            // Only changes of event name are recorded, so a shot lasting many frames counts once.
            if (events.empty() || events.back() != u->eventName) events.push_back(u->eventName);
        }
        // Events appear in script order, each once.
        const auto& script = LaunchReplayManager::cameraScript();
        size_t row = 0;
        // row only moves forward, so an event out of script order, or one that returns after
        // another, pushes row past the end and fails.
        for (const std::string& e : events) {
            while (row < script.size() && script[row].name != e) ++row;
            ASSERT_LT(row, script.size()) << e;
        }
        // A flight as long as the script ends on the way home.
        if (span >= 450000) {
            EXPECT_EQ(events.back(), "HOMEWARD BOUND");
        }
        EXPECT_GT(events.size(), 5u);
        EXPECT_GT(withAzimuth, 0u);
    }
}
