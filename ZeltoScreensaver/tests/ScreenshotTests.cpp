/*
 * Tests screenshot mode: its settings are read only when the switch is on, each setting is parsed
 * or falls back to its default, and a pinned instant must fall in the element sets' era. It also
 * follows a run from start() through the ready marker to a frozen simulation, and follows a
 * satellite chosen by name. The marker writes are checked too: they never pass through a link and
 * leave no temporary file. Each case sets keys in `defaults` before create(), which reads them
 * when it builds the view model.
 */
#include "ViewModelFixture.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

using namespace zelto;
using namespace testsupport;

TEST_F(ViewModelTest, ScreenshotModeOffReadsNothingElse) {
    // These keys are set while the switch is off. The view model must ignore them, keep its
    // defaults and log nothing about screenshot mode.
    defaults->set("screenshotDist", 9.0);
    defaults->set("screenshotFollow", "ISS");
    create();
    EXPECT_FALSE(vm->isScreenshotMode);
    EXPECT_EQ(vm->screenshotParams.distance, 3.2f);
    EXPECT_FALSE(vm->screenshotParams.followName);
    EXPECT_TRUE(capture.withPrefix("ZeltoScreensaver: Screenshot mode").empty());
}

TEST_F(ViewModelTest, ScreenshotSettingsAndTheirFallbacks) {
    const struct {
        const char* name;
        nlohmann::json dist, az, el, time;
        float wantDist, wantAz, wantEl;
        std::optional<double> wantTime;
    } cases[] = {
        {"valid", 5.5, 0.5, -0.2, 1785000000.0, 5.5f, 0.5f, -0.2f, 1785000000.0},
        {"text numbers", "4.25", "-2", "0.5", "1785000000", 4.25f, -2.0f, 0.5f, 1785000000.0},
        {"not finite", "nan", "inf", "-inf", "nan", 3.2f, -1.0f, 0.35f, std::nullopt},
        {"out of range", 0.5, 5000.0, 2.0, 1e300, 3.2f, -1.0f, 0.35f, std::nullopt},
        // A distance above 1 as a double but 1 as the float the camera takes; year 1.
        {"out of range once converted", 1.00000001, -5000.0, -2.0, -62135596800.0, 3.2f, -1.0f, 0.35f, std::nullopt},
        {"wrong types", nlohmann::json::array(), true, "abc", nlohmann::json::object(), 3.2f, -1.0f, 0.35f,
         std::nullopt},
        // Each bound as --help prints it reads back as in range.
        {"the upper bounds --help prints", 1000.0, 1000.0, 1.5707964, 4133980799.0, 1000.0f, 1000.0f, 1.5707964f,
         4133980799.0},
        {"the lower bounds --help prints, as texts", "1.0000001", "-1000", "-1.5707964", "-410227200", 1.0000001f,
         -1000.0f, -1.5707964f, -410227200.0},
        // π/2 to four places is above π/2 as a float.
        {"a rounded bound past the float's", 3.5, -1.5, 1.5708, 1785000000.0, 3.5f, -1.5f, 0.35f, 1785000000.0},
    };
    // Every field falls back to its own default on its own: distance 3.2, azimuth −1, elevation
    // 0.35, live time. Numbers written as text are accepted. Range checks apply to the value once
    // it has been converted to float.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("screenshotMode", true);
        defaults->set("screenshotDist", c.dist);
        defaults->set("screenshotAz", c.az);
        defaults->set("screenshotEl", c.el);
        defaults->set("screenshotTime", c.time);
        create();
        EXPECT_TRUE(vm->isScreenshotMode);
        EXPECT_FLOAT_EQ(vm->screenshotParams.distance, c.wantDist);
        EXPECT_FLOAT_EQ(vm->screenshotParams.azimuth, c.wantAz);
        EXPECT_FLOAT_EQ(vm->screenshotParams.elevation, c.wantEl);
        EXPECT_EQ(vm->screenshotParams.fixedTime.has_value(), c.wantTime.has_value());
        // This guard keeps the dereference safe when the has_value check above has already failed.
        if (c.wantTime && vm->screenshotParams.fixedTime) {
            EXPECT_EQ(*vm->screenshotParams.fixedTime, Date::fromUnix(*c.wantTime));
        }
        // Dropping the view model makes the next create() read this case's settings afresh.
        vm.reset();
    }
}

TEST_F(ViewModelTest, ScreenshotPinnedInstantStaysWithinTheElementSetsEra) {
    const struct {
        Date instant;
        bool kept;
    } cases[] = {
        {Date::fromUTC(1, 1, 1), false},
        {Date::fromUTC(1956, 12, 31, 23, 59, 59), false},
        {Date::fromUTC(1957, 1, 1), true},
        {Date::fromUTC(2100, 12, 31, 23, 59, 59), true},
        {Date::fromUTC(2101, 1, 1), false},
        {Date::fromUTC(9999, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant.unixTime());
        defaults->set("screenshotMode", true);
        defaults->set("screenshotTime", c.instant.unixTime());
        create();
        ASSERT_EQ(vm->screenshotParams.fixedTime.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(*vm->screenshotParams.fixedTime, c.instant);
        }
        vm.reset();
    }
}

TEST_F(ViewModelTest, ScreenshotRunWithOnlyTheSwitch) {
    defaults->set("screenshotMode", true);
    create();
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 time=live follow=none"));
    vm->clock().setTimeWarp(100);
    // start() must remove a stale marker before the new picture is ready.
    std::ofstream(markerPath()) << "ready";  // left from an earlier picture
    vm->start();
    EXPECT_TRUE(hasLine("ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=1)"));
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
    // With no pinned time, start() sets the warp back to 1 and runs the clock live.
    EXPECT_EQ(vm->clock().timeWarp(), 1.0);
    EXPECT_FALSE(vm->clock().isPaused());
    ArcballCamera& camera = vm->renderer().camera();
    EXPECT_FLOAT_EQ(camera.distance, 3.2f);
    EXPECT_FLOAT_EQ(camera.azimuth(), -1.0f);
    EXPECT_FLOAT_EQ(camera.elevation(), 0.35f);
    EXPECT_FALSE(camera.isAnimating());
    const double t0 = wall.timeIntervalSinceReferenceDate;
    // The cycle and legend timers are pushed 999999 s ahead, so no preset switch or legend fades
    // into the picture.
    EXPECT_EQ(vm->lastCycleTime, t0 + 999999);
    EXPECT_EQ(vm->lastLegendShowTime, t0 + 999999);

    waitForScreenshotSync();
    // This waits until propagated state has reached the GPU, which is when loading is logged.
    ASSERT_TRUE(pumpUntil([&] { return vm->session().gpuStateDate().has_value(); }));
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Screenshot mode — loaded " + std::to_string(vm->satelliteCount) +
                        " satellites from local DB"));
    // Frames move the sky with the clock until the ready signal, with dt 0.
    vm->renderer().extrapolateDt = 3;
    vm->interpolateFrame();
    EXPECT_EQ(vm->renderer().extrapolateDt, 0.0f);
    EXPECT_EQ(vm->frameCount, 1);

    // The ready signal comes 3 s after sync. 2.9 s is not yet enough, and 3.0 s is.
    advance(2.9);
    EXPECT_FALSE(vm->screenshotReadySignaled);
    advance(0.1);
    ASSERT_TRUE(vm->screenshotReadySignaled);
    EXPECT_EQ(readFile(markerPath()), "ready");
    EXPECT_FALSE(std::filesystem::is_symlink(markerPath()));
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Screenshot mode ready — froze simulation, wrote " + markerPath().string()));
    // A zero drift limit, a frame count that stops rising and a propagation stamp that stays put
    // show the simulation frozen.
    EXPECT_EQ(vm->clock().maxDriftSeconds, 0);

    // Frozen: no frame update, no more propagations on the cadence.
    vm->interpolateFrame();
    EXPECT_EQ(vm->frameCount, 1);
    const double stamp = vm->lastPropagationTime;
    wall = wall + 60;
    vm->tick();
    EXPECT_EQ(vm->lastPropagationTime, stamp);

    // A later run writes no second marker and never removes this one.
    vm->stop();
    vm->start();
    waitForScreenshotSync(2);
    advance(5);
    EXPECT_EQ(capture.withPrefix("ZeltoScreensaver: Screenshot mode ready").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(markerPath()));
}

TEST_F(ViewModelTest, ScreenshotPinnedTimeAndFollowByName) {
    defaults->set("screenshotMode", true);
    // One hour after testEpoch, pinned: the clock is paused there and the first GPU state carries
    // that date.
    defaults->set("screenshotTime", testEpoch.unixTime() + 3600);
    defaults->set("screenshotFollow", "zarya");
    create();
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 "
                        "time=2026-07-23 13:00:00 +0000 follow=zarya"));
    vm->start();
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Simulation pinned to 2026-07-23 13:00:00 +0000"));
    EXPECT_TRUE(vm->clock().isPaused());
    EXPECT_EQ(vm->clock().continuousDate(), testEpoch + 3600);
    waitForScreenshotSync();
    ASSERT_TRUE(pumpUntil([&] { return vm->session().gpuStateDate().has_value(); }));
    EXPECT_EQ(vm->session().gpuStateDate(), testEpoch + 3600);
    // The lowercase name "zarya" selects the satellite whose full name holds "ZARYA", and the
    // follow leaves the preset at geo.
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Following ISS (ZARYA) (NORAD 25544)"));
    EXPECT_EQ(vm->followedSatelliteID, 25544);
    EXPECT_EQ(vm->followedSatelliteName, "ISS (ZARYA)");
    EXPECT_EQ(vm->currentPreset, ScreensaverPreset::geo);
}

TEST_F(ViewModelTest, ScreenshotStopDuringTheWaitWritesNoMarker) {
    defaults->set("screenshotMode", true);
    create();
    vm->start();
    waitForScreenshotSync();
    // A stop one second into the 3 s wait cancels the signal. Ten more seconds show that no late
    // write happens.
    advance(1);
    vm->stop();
    advance(10);
    EXPECT_FALSE(vm->screenshotReadySignaled);
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
}

TEST_F(ViewModelTest, ScreenshotMarkerNeverFollowsALink) {
    defaults->set("screenshotMode", true);
    create();
    const auto target = home.path() / "precious";
    std::ofstream(target) << "keep me";
    // start() removes the link itself, without following it, and the target's content stays as it
    // was.
    std::filesystem::create_symlink(target, markerPath());
    vm->start();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(markerPath())));
    EXPECT_EQ(readFile(target), "keep me");
    // A link planted again before the signal is replaced, not written through.
    std::filesystem::create_symlink(target, markerPath());
    waitForScreenshotSync();
    advance(3);
    ASSERT_TRUE(vm->screenshotReadySignaled);
    EXPECT_FALSE(std::filesystem::is_symlink(markerPath()));
    EXPECT_EQ(readFile(markerPath()), "ready");
    EXPECT_EQ(readFile(target), "keep me");
    // No temporary file is left beside it.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        if (entry.path().filename().string().rfind("zelto-screensaver-ready", 0) == 0) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(ViewModelTest, ScreenshotMarkerThatCannotBeWrittenIsLoggedAsSuch) {
    const std::string wrote = "ZeltoScreensaver: Screenshot mode ready — froze simulation, wrote " + markerPath().string();
    const std::string couldNot =
        "ZeltoScreensaver: Screenshot mode ready — froze simulation, could not write " + markerPath().string();
    defaults->set("screenshotMode", true);
    create();
    // A folder (not empty, so it cannot be renamed over) in the marker's place.
    std::filesystem::create_directories(markerPath() / "kept");
    vm->start();
    waitForScreenshotSync();
    advance(3);
    ASSERT_TRUE(vm->screenshotReadySignaled);
    EXPECT_TRUE(hasLine(couldNot));
    EXPECT_FALSE(hasLine(wrote));
    EXPECT_TRUE(std::filesystem::is_directory(markerPath() / "kept"));
}
