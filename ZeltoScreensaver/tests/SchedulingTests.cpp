/*
 * Tests the view model's timekeeping: preset names, the trail refresh interval by time warp, the
 * preset cycle with each preset's dwell and camera pose, the propagation and track cadences,
 * paused ticks, the legend's fade, alternating attributions and the text for how far simulation
 * time is from now. Each test moves `wall` by hand and calls tick() or an update method directly.
 * Timers that are not under test get stamps far in the future, so only the timer being checked can
 * fire.
 */
#include "ViewModelFixture.hpp"

#include <map>

using namespace zelto;
using namespace testsupport;

TEST(ScreensaverPreset, RawValuesRoundTrip) {
    for (auto p : {ScreensaverPreset::leo, ScreensaverPreset::geo, ScreensaverPreset::polar, ScreensaverPreset::follow})
        EXPECT_EQ(ScreensaverPresets::fromRawValue(ScreensaverPresets::rawValue(p)), p);
    EXPECT_EQ(ScreensaverPresets::rawValue(ScreensaverPreset::follow), "follow");
    // Raw values are case-sensitive, and an empty text maps to no preset.
    EXPECT_FALSE(ScreensaverPresets::fromRawValue("LEO"));
    EXPECT_FALSE(ScreensaverPresets::fromRawValue(""));
}

TEST(ScreensaverViewModelScheduling, TrailRefreshIntervalFollowsTheWarp) {
    const struct {
        double warp, seconds;
    } cases[] = {{1, 30}, {10, 30}, {18, 30}, {100, 5.4}, {270, 2}, {1000, 2}, {0, 30}, {-5, 2}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ScreensaverViewModel::trailRefreshInterval(c.warp), c.seconds) << c.warp;
}

TEST_F(ViewModelTest, PresetCycleOrderDwellAndCameraTargets) {
    create();
    ArcballCamera& camera = cameraOnTestClock();
    // A non-default azimuth and an off-centre look target let the checks below see the azimuth
    // kept and the target reset to the Earth's centre.
    camera.setAzimuth(2.5f);
    camera.lookTarget = Float3(0.3f, 0, 0);
    // Each preset's pose, from the shipped configuration (polar is fixed);
    // the azimuth stays as it is and the camera looks at the Earth's centre.
    struct Pose {
        float distance, elevation;
    };
    const std::map<ScreensaverPreset, Pose> poses{
        {ScreensaverPreset::leo, {3.0f, 0.35f}}, {ScreensaverPreset::geo, {12.75f, 0.15f}},
        {ScreensaverPreset::polar, {8.0f, 1.5f}}};
    const double t0 = wall.timeIntervalSinceReferenceDate;
    vm->lastCycleTime = t0;
    // Pushing these stamps 1e12 s ahead keeps tick() from propagating, refreshing tracks or
    // picking a follow target, so only the cycle timer acts.
    vm->lastPropagationTime = vm->lastGPSTrackRefreshTime = vm->lastFollowPickTime = 1e12;  // out of the way
    const double interval = vm->cycleInterval;
    std::vector<ScreensaverPreset> seen;
    double elapsed = 0;
    // Step a tenth of a second at a time and note each switch with its dwell.
    std::vector<double> dwell;
    double lastSwitch = 0;
    // The cycle seen here is geo, leo, polar, geo, leo, follow. Seven switches wrap past its start
    // once.
    while (seen.size() < 7) {
        elapsed += 0.1;
        wall = Date{t0 + elapsed};
        const auto before = vm->currentPreset;
        // The azimuth is read before the tick, because the transition a switch starts must leave
        // it unchanged.
        const float azimuth = camera.azimuth();
        vm->tick();
        // A step counts either as a preset change or as lastCycleTime being stamped with this
        // tick's wall time.
        if (vm->currentPreset != before || vm->lastCycleTime == wall.timeIntervalSinceReferenceDate) {
            seen.push_back(vm->currentPreset);
            dwell.push_back(elapsed - lastSwitch);
            lastSwitch = elapsed;
            SCOPED_TRACE(ScreensaverPresets::rawValue(vm->currentPreset));
            if (vm->currentPreset == ScreensaverPreset::follow) {
                // With an empty catalogue, follow has no satellite to aim at, so no transition
                // starts.
                EXPECT_FALSE(camera.isAnimating());  // nothing loaded to follow
            } else {
                ASSERT_TRUE(camera.isAnimating());
                // Finishing the transition makes the exact float comparisons below read the end
                // pose.
                finishCameraTransition();
                const Pose pose = poses.at(vm->currentPreset);
                EXPECT_EQ(camera.distance, pose.distance);
                EXPECT_EQ(camera.elevation(), pose.elevation);
                EXPECT_EQ(camera.azimuth(), azimuth);
                EXPECT_EQ(camera.lookTarget, Float3(0.0f));
            }
        }
        // This caps the loop at 200 simulated seconds if the cycle never advances.
        ASSERT_LT(elapsed, 200);
    }
    using P = ScreensaverPreset;
    EXPECT_EQ(seen, (std::vector<P>{P::leo, P::polar, P::geo, P::leo, P::follow, P::geo, P::leo}));
    // geo -> leo after the interval; leo and polar stay 3 s longer.
    const std::vector<double> expected{interval, interval + 3, interval + 3, interval, interval + 3, interval,
                                       interval};
    // The 0.11 tolerance allows for one 0.1 s step of quantisation.
    for (size_t i = 0; i < dwell.size(); ++i) EXPECT_NEAR(dwell[i], expected[i], 0.11) << i;
}

TEST_F(ViewModelTest, LeavingFollowEndsFollowModeBeforeTheGeoView) {
    create();
    vm->start();
    runUntilHold();
    // Index 4 with leo is the step just before follow in the cycle order shown above.
    vm->presetIndex = 4;
    vm->currentPreset = ScreensaverPreset::leo;
    vm->nextPreset();
    EXPECT_EQ(vm->currentPreset, ScreensaverPreset::follow);
    EXPECT_EQ(vm->lastFollowPickTime, wall.timeIntervalSinceReferenceDate);
    // A followed ID and a trail give leaving follow some state to clear. runUntilHold loaded the
    // elements this ID comes from.
    vm->followedSatelliteID = vm->session().elements().front().noradID;
    vm->followTrail = {Float3(1, 2, 3)};
    vm->nextPreset();
    EXPECT_EQ(vm->currentPreset, ScreensaverPreset::geo);
    EXPECT_FALSE(vm->followedSatelliteID);
    EXPECT_TRUE(vm->followTrail.empty());
    EXPECT_TRUE(vm->renderer().camera().isAnimating());
}

TEST_F(ViewModelTest, PropagationEveryTenSecondsAndTrailsByWarp) {
    create();
    const double t0 = wall.timeIntervalSinceReferenceDate;
    // A cycle stamp of 1e12 keeps presets from switching during the cadence checks.
    vm->lastCycleTime = 1e12;
    vm->lastPropagationTime = vm->lastGPSTrackRefreshTime = vm->lastLegendShowTime = vm->lastAttributionTime = t0;
    vm->clock().setTimeWarp(1);
    // Each pair of steps straddles a 10 s mark. 9.9 does nothing and 10.0 fires, so the mark
    // itself is inclusive.
    for (const double step : {9.9, 10.0, 19.9, 20.0, 29.9, 30.0}) {
        wall = Date{t0 + step};
        vm->tick();
    }
    EXPECT_EQ(vm->lastPropagationTime, t0 + 30.0);  // every 10 s whatever the warp
    EXPECT_EQ(vm->lastGPSTrackRefreshTime, t0 + 30.0);
    vm->clock().setTimeWarp(100);
    // At warp 100 the interval is 5.4 s. 35.3 − 30 = 5.3 is too early, and 35.45 − 30 = 5.45
    // refreshes.
    wall = Date{t0 + 35.3};
    vm->tick();
    EXPECT_EQ(vm->lastGPSTrackRefreshTime, t0 + 30.0);
    wall = Date{t0 + 35.45};
    vm->tick();
    EXPECT_EQ(vm->lastGPSTrackRefreshTime, t0 + 35.45);
}

TEST_F(ViewModelTest, PausedTickDoesNothing) {
    create();
    vm->isPaused = true;
    vm->clock().maxDriftSeconds = 1;
    // Here the clock is 1000 s ahead with a 1 s drift limit. A running tick would snap it back, so
    // the drift still being there shows the paused tick skipped its checks.
    vm->clock().seek(testEpoch + 1000);
    wall = wall + 100;
    vm->tick();
    EXPECT_NEAR(vm->clock().driftFromRealTime(), 1000, 1e-6);
    EXPECT_EQ(vm->lastPropagationTime, 0);
    EXPECT_EQ(vm->legendAlpha, 0);
    vm->isPaused = false;
    vm->tick();
    EXPECT_EQ(vm->clock().continuousDate(), wall);  // the drift check snapped it back
}

TEST_F(ViewModelTest, LegendAlphaCycle) {
    create();
    const struct {
        double elapsed, alpha;
    } cases[] = {{0, 0},     {44.9, 0}, {45, 0},     {45.75, 0.5}, {46.5, 1},  {51.4, 1},
                 {51.5, 1},  {52.25, 0.5}, {52.99, 0.0066666666666}, {53, 0}};
    for (const auto& c : cases) {
        // The stamp is reset for each case, because reaching 53 s restamps it.
        vm->lastLegendShowTime = 1000;
        vm->updateLegendAlpha(1000 + c.elapsed);
        EXPECT_NEAR(vm->legendAlpha, c.alpha, 1e-6) << c.elapsed;
        EXPECT_EQ(vm->lastLegendShowTime, c.elapsed >= 53 ? 1000 + c.elapsed : 1000) << c.elapsed;
    }
}

TEST_F(ViewModelTest, AttributionsAlternate) {
    create();
    vm->lastAttributionTime = 0;
    std::vector<std::optional<std::string>> shown;
    // An attribution appears 20 s after the last one and shows for 8 s (20 to 28, then 48 to 56).
    // The entries alternate, so 76 brings back a[0].
    for (const double t : {19.9, 20.0, 27.9, 28.0, 47.9, 48.0, 55.9, 56.0, 76.0}) {
        vm->updateAttribution(t);
        shown.push_back(vm->currentAttribution);
    }
    const auto& a = vm->attributions;
    const std::vector<std::optional<std::string>> expected{
        std::nullopt, a[0], a[0], std::nullopt, std::nullopt, a[1], a[1], std::nullopt, a[0]};
    EXPECT_EQ(shown, expected);
}

TEST_F(ViewModelTest, SimulationTimeOffsetTexts) {
    create();
    // Pausing keeps the simulation date exactly where seek put it.
    vm->clock().setPaused(true);
    const struct {
        double offset;
        const char* text;
    } cases[] = {{0, "now"},        {59.9, "now"},       {-59.9, "now"},        {60, "+1m"},
                 {900, "+15m"},     {-3599, "-59m"},     {3600, "+1h"},         {3660, "+1h 1m"},
                 {7500, "+2h 5m"},  {86399, "+23h 59m"}, {86400, "+1d"},        {-90000, "-1d 1h"},
                 {-(3 * 86400.0 + 4 * 3600 + 59), "-3d 4h"}};
    for (const auto& c : cases) {
        vm->clock().seek(wall + c.offset);
        EXPECT_EQ(vm->simulationTimeOffset(), c.text) << c.offset;
    }
}
