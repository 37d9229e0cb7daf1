#include "AnotherProgram.hpp"
#include "ViewModelFixture.hpp"

#include "Store/Connection.hpp"
#include "Store/DatabaseQueue.hpp"
#include "TestSupport/HeldService.hpp"

#include "ZeltoRuntime/FrameEphemeris.hpp"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <cstring>
#include <thread>

using namespace zelto;
using namespace testsupport;

namespace {

std::vector<SatelliteState> uploadedStates(MetalRenderer& renderer) {
    const int count = renderer.extrapolator().instanceCount();
    std::vector<SatelliteState> states(static_cast<size_t>(count));
    if (count == 0) return states;
    const auto bytes = renderer.extrapolator().inputBuffer()->read(0, states.size() * sizeof(SatelliteState));
    std::memcpy(states.data(), bytes.data(), std::min(bytes.size(), states.size() * sizeof(SatelliteState)));
    return states;
}

} // namespace

TEST(ScreensaverViewModelCreation, NoDeviceGivesNothingAfterOneLine) {
    platform::log::Capture capture;
    EXPECT_FALSE(ScreensaverViewModel::make(nullptr));
    EXPECT_EQ(capture.texts(platform::log::Channel::system),
              std::vector<std::string>{"ZeltoScreensaver: MTLCreateSystemDefaultDevice() returned nil"});
}

// A data folder that cannot be made leaves the catalogue in memory, seeded
// from the shipped sets, and the file in the folder's place as it was.
TEST_F(ViewModelTest, DataFacadeThatCannotBeCreatedLogsItsCauseAndKeepsTheCatalogueInMemory) {
    std::ofstream(home.path() / "file") << "x";
    ScopedEnvironment blocked("XDG_DATA_HOME", (home.path() / "file").string());
    auto model = ScreensaverViewModel::make(device, options());
    ASSERT_TRUE(model);
    const auto lines = capture.withPrefix("ZeltoScreensaver: ZeltoDataManager init failed: Failed to create ZeltoData directory at ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; the catalogue stays in memory for this run"), std::string::npos) << lines[0];
    EXPECT_GT(model->dataManager().database().count(), 0);
    std::ifstream in(home.path() / "file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

TEST_F(ViewModelTest, CreationSetsTheTableDefaults) {
    create();
    EXPECT_TRUE(hasLine(std::string("ZeltoScreensaver: ScreensaverViewModel initialized (") + device->rendererName() +
                        " GPU)"));
    EXPECT_EQ(vm->satelliteCount, 0);
    EXPECT_FALSE(vm->updateAvailable);
    EXPECT_EQ(vm->enabledGroups.size(), 11u);
    EXPECT_EQ(vm->currentPreset, ScreensaverPreset::geo);
    EXPECT_EQ(vm->presetIndex, 0);
    EXPECT_EQ(vm->cycleInterval, cameraConfig().viewCycleInterval);
    EXPECT_EQ(vm->followPickInterval, cameraConfig().followPickInterval);
    EXPECT_EQ(vm->propagationInterval, 10);
    EXPECT_EQ(vm->cachedGPSTrackFrame, -1);
    EXPECT_EQ(vm->maxTrailPoints, 200);
    EXPECT_FALSE(vm->isPaused);
    EXPECT_FALSE(vm->isScreenshotMode);
    EXPECT_EQ(vm->screenshotParams.distance, 3.2f);
    EXPECT_EQ(vm->attributions[0], "Satellite data via CelesTrak · 127.0.0.1");
    EXPECT_EQ(vm->attributions[1], "Country borders via Natural Earth · naturalearthdata.com");
    EXPECT_EQ(vm->clock().currentDate(), testEpoch);
}

TEST_F(ViewModelTest, StartLoadsSyncsHoldsAndSweepsIn) {
    updateRecord = PlatformInfo{};
    create();
    ArcballCamera& camera = cameraOnTestClock();
    vm->clock().setTimeWarp(100);
    vm->start();
    EXPECT_EQ(vm->clock().timeWarp(), 100);
    EXPECT_TRUE(hasLine("ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)"));
    // The opening pose (the shipped configuration's intro start), looking
    // down on the meridian of 100 degrees west of the globe turned to the
    // clock's instant.
    EXPECT_EQ(camera.distance, 25.0f);
    EXPECT_EQ(camera.elevation(), 0.6f);
    const float rotation = vm->renderer().earthNode().rotationAngle;
    EXPECT_EQ(rotation, FrameEphemerisProvider::compute(vm->clock().continuousDate()).gmst);
    EXPECT_NE(rotation, 0.0f);
    const float openingAzimuth = camera.azimuth();
    const glm::vec4 fixed = glm::inverse(vm->renderer().earthNode().modelMatrix()) *
                            glm::vec4(std::cos(openingAzimuth), 0, std::sin(openingAzimuth), 0);
    EXPECT_NEAR(std::atan2(-fixed.z, fixed.x) * 180 / M_PI, -100.0, 1e-3);
    EXPECT_EQ(vm->lastCycleTime, testEpoch.timeIntervalSinceReferenceDate + cameraConfig().introHoldDuration +
                                     cameraConfig().introSweepDuration + cameraConfig().introCloseHoldDuration);
    EXPECT_EQ(vm->lastLegendShowTime, testEpoch.timeIntervalSinceReferenceDate);

    runUntilHold();
    const auto published = vm->dataManager().satellites().get().size();
    EXPECT_GT(published, 0u);
    EXPECT_EQ(vm->satelliteCount, static_cast<int64_t>(published));
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Phase 1 loaded " + std::to_string(published) + " satellites from local DB"));
    EXPECT_EQ(capture.withPrefix("ZeltoScreensaver: Phase 2 sync failed (cached data OK): ").size(), 1u);
    EXPECT_GT(vm->renderer().extrapolator().instanceCount(), 0);
    EXPECT_TRUE(pumpUntil([&] { return vm->updateAvailable; }));

    // The intro sweep waits for the hold, then passes 9 radii halfway and
    // ends at 4.2 radii and elevation 0.25 above the opening meridian,
    // looking at the Earth's centre.
    EXPECT_FALSE(camera.isAnimating());
    camera.lookTarget = Float3(0, 0.5f, 0);
    advance(1.0);
    ASSERT_TRUE(camera.isAnimating());
    EXPECT_EQ(camera.peakDistance(), 9.0f);
    EXPECT_EQ(camera.animationDuration(), 4.0);
    mono += 2.0;
    camera.tickAnimation();
    EXPECT_EQ(camera.distance, 9.0f);
    finishCameraTransition();
    EXPECT_FALSE(camera.isAnimating());
    EXPECT_EQ(camera.distance, 4.2f);
    EXPECT_EQ(camera.elevation(), 0.25f);
    EXPECT_EQ(camera.azimuth(), openingAzimuth);
    EXPECT_EQ(camera.lookTarget, Float3(0.0f));
}

TEST_F(ViewModelTest, EmptyCatalogueStillPlaysTheIntro) {
    std::filesystem::remove(resources.path() / "prebaked-active.tle");
    create();
    vm->start();
    EXPECT_TRUE(pumpUntil([&] { return !capture.withPrefix("ZeltoScreensaver: Phase 2 sync failed").empty(); }));
    EXPECT_TRUE(hasLine("ZeltoScreensaver: Phase 1 loaded 0 satellites from local DB"));
    advance(cameraConfig().introHoldDuration);
    EXPECT_TRUE(vm->renderer().camera().isAnimating());
}

TEST_F(ViewModelTest, StopDuringTheSyncOrTheHoldEndsTheLoad) {
    for (const bool duringHold : {false, true}) {
        SCOPED_TRACE(duringHold ? "hold" : "sync");
        create();
        vm->start();
        if (duringHold) {
            runUntilHold();
        } else {
            platform::dispatch::MainQueue::main().runPending();  // phase 1 runs, the sync starts
            ASSERT_TRUE(vm->dataManager().isSyncing().get());
        }
        const auto phase2Before = capture.withPrefix("ZeltoScreensaver: Phase 2 ").size();
        vm->stop();
        EXPECT_TRUE(hasLine("ZeltoScreensaver: ScreensaverViewModel.stop() called"));
        EXPECT_TRUE(vm->isPaused);
        EXPECT_FALSE(vm->hasLoadTask());
        ASSERT_TRUE(pumpUntil([&] { return !vm->dataManager().isSyncing().get(); }));
        advance(cameraConfig().introHoldDuration + 1);
        // A sync that the stop cut short says so, and nothing else; a stop
        // in the hold has nothing to say of the sync.
        const auto phase2 = capture.withPrefix("ZeltoScreensaver: Phase 2 ");
        const std::vector<std::string> after(phase2.begin() + static_cast<std::ptrdiff_t>(phase2Before), phase2.end());
        if (!duringHold) {
            EXPECT_EQ(after, std::vector<std::string>{"ZeltoScreensaver: Phase 2 sync stopped: the run ended"});
        } else {
            EXPECT_TRUE(after.empty()) << ::testing::PrintToString(after);
        }
        EXPECT_FALSE(vm->renderer().camera().peakDistance().has_value());
        EXPECT_FALSE(vm->renderer().onFrame);
        EXPECT_FALSE(vm->clock().onAutoReset);
        EXPECT_EQ(vm->renderer().extrapolator().instanceCount(), 0);
        vm.reset();
        platform::dispatch::MainQueue::main().runPending();
    }
}

// Runs on the stations alone (one download a sync), whose downloads wait
// until the test lets them go.
class HeldSyncTest : public ViewModelTest {
protected:
    void TearDown() override {
        held.releaseAll();  // the syncs end before the view model goes
        ViewModelTest::TearDown();
    }
    void createOnTheHeldService() {
        auto o = options();
        o.dataSettings.session = held.session();
        vm = zelto::ScreensaverViewModel::make(device, o);
        ASSERT_TRUE(vm);
        vm->enabledGroups = {zelto::SatelliteGroupDefinition::stations};
    }
    HeldService held;
};

// A sync that has ended while its completion still waits on the main queue
// was not cut short by the stop: nothing is said of it.
TEST_F(HeldSyncTest, StopAfterTheSyncEndedSaysNothingOfIt) {
    ASSERT_NO_FATAL_FAILURE(createOnTheHeldService());
    vm->start();
    platform::dispatch::MainQueue::main().runPending();  // phase 1 runs, the sync starts
    ASSERT_TRUE(held.awaitAsked(1));
    held.releaseAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vm->dataManager().hasUnfinishedSync() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(vm->dataManager().hasUnfinishedSync());
    ASSERT_TRUE(vm->dataManager().isSyncing().get()) << "the completion waits on the main queue";
    vm->stop();
    advance(cameraConfig().introHoldDuration + 1);
    EXPECT_TRUE(capture.withPrefix("ZeltoScreensaver: Phase 2 ").empty())
        << ::testing::PrintToString(capture.withPrefix("ZeltoScreensaver: Phase 2 "));
}

// This run's sync has ended while an earlier run's still works: the stop
// has nothing to say of either (the earlier one was said at its own stop).
TEST_F(HeldSyncTest, StopAfterThisRunsSyncEndedSaysNothingOfAnEarlierRunsThatStillWorks) {
    ASSERT_NO_FATAL_FAILURE(createOnTheHeldService());
    auto& queue = platform::dispatch::MainQueue::main();
    vm->start();
    queue.runPending();  // phase 1 runs, the sync starts and is held
    ASSERT_TRUE(held.awaitAsked(1));
    vm->stop();
    ASSERT_TRUE(hasLine("ZeltoScreensaver: Phase 2 sync stopped: the run ended"));
    // The shipped group, fresh since the seeding: this run's sync asks for nothing.
    vm->enabledGroups = {zelto::SatelliteGroupDefinition::active};
    const auto before = capture.withPrefix("ZeltoScreensaver: Phase 2 ").size();
    vm->start();
    ASSERT_TRUE(pumpUntil([&] { return capture.withPrefix("ZeltoScreensaver: Phase 2 ").size() > before; }));
    ASSERT_TRUE(vm->dataManager().hasUnfinishedSync()) << "the earlier run's sync still works";
    vm->stop();
    const auto phase2 = capture.withPrefix("ZeltoScreensaver: Phase 2 ");
    ASSERT_EQ(phase2.size(), before + 1) << ::testing::PrintToString(phase2);
    EXPECT_EQ(phase2.back().rfind("ZeltoScreensaver: Phase 2 sync complete, ", 0), 0u) << phase2.back();
    EXPECT_EQ(held.asked(), 1);
}

// Starts and stops while an earlier run's sync still works on the file: a
// later start that finds the file held by another program never takes the
// catalogue from under that sync (isSyncing, cleared by the first
// completion, no longer shows it); the run goes on without the file's rows.
// The catalogue keeps its rollback journal (another program holds its write
// lock when the first sync would switch it), so a reader can be held off.
TEST_F(HeldSyncTest, AStartThatFindsTheFileHeldLeavesTheCatalogueToARunningSync) {
    const auto file = home.path() / "data" / "ZeltoData" / "satellites.sqlite";
    create();  // seeds the catalogue
    vm.reset();
    platform::store::DatabaseQueue(file, platform::store::DatabaseQueue::LogSwitch::whenAsked)
        .read([](platform::store::Connection& c) { c.execute("PRAGMA journal_mode = DELETE"); });
    auto writer = std::make_unique<AnotherProgram>(file, AnotherProgram::Holds::writeLock);
    std::unique_ptr<AnotherProgram> committing;
    ASSERT_NO_FATAL_FAILURE(createOnTheHeldService());
    auto& queue = platform::dispatch::MainQueue::main();
    vm->start();
    queue.runPending();
    ASSERT_TRUE(held.awaitAsked(1));
    vm->stop();
    vm->start();
    queue.runPending();
    ASSERT_TRUE(held.awaitAsked(2));
    held.release(1);  // the first run's sync ends; the second's works on
    ASSERT_TRUE(pumpUntil([&] { return !vm->dataManager().isSyncing().get(); }));
    ASSERT_TRUE(vm->dataManager().hasUnfinishedSync());
    vm->stop();

    // The other program goes on to commit: no reader comes in until it has.
    writer.reset();
    committing = std::make_unique<AnotherProgram>(file, AnotherProgram::Holds::pendingByte);
    vm->start();
    queue.runPending();  // phase 1 meets the held file (after the store's wait)
    EXPECT_EQ(capture.withPrefix("ZeltoScreensaver: Phase 1 load failed: ").size(), 1u);
    EXPECT_TRUE(capture.withPrefix("ZeltoScreensaver: catalogue file unavailable").empty());
    EXPECT_FALSE(vm->dataManager().isInMemory());
    committing.reset();
    vm->stop();
}

TEST_F(ViewModelTest, APropagationThatFinishesAfterStopIsNotUploaded) {
    create();
    vm->start();
    runUntilHold();
    // A request waiting behind a dropped propagation still runs once that
    // returns, which here is after the stop.
    vm->propagateNow();
    vm->session().reset();
    vm->propagateNow();
    ASSERT_TRUE(vm->hasPropagationTask());
    vm->stop();
    EXPECT_FALSE(vm->hasPropagationTask());
    ASSERT_TRUE(pumpUntil([&] { return vm->session().gpuStateDate().has_value(); }));
    platform::dispatch::MainQueue::main().runPending();
    EXPECT_EQ(vm->renderer().extrapolator().instanceCount(), 0);
}

TEST_F(ViewModelTest, QuickRequestsUploadTheFirstResult) {
    create();
    vm->start();
    runUntilHold();
    const Date first = vm->clock().continuousDate();
    vm->propagateNow();
    wall = wall + 5;
    vm->propagateNow();  // turned away: the first one is still running
    ASSERT_TRUE(pumpUntil([&] { return !vm->session().isPropagating(); }));
    EXPECT_EQ(vm->session().gpuStateDate(), first);
    EXPECT_GT(vm->renderer().extrapolator().instanceCount(), 0);
}

TEST_F(ViewModelTest, ClockSnapBackPropagatesAtOnce) {
    create();
    vm->start();
    runUntilHold();
    // A propagation is under way when the clock snaps back; the fresh one
    // follows it without waiting for the next 10 s tick.
    vm->propagateNow();
    vm->clock().maxDriftSeconds = 60;
    vm->clock().seek(vm->clock().continuousDate() + 3600);
    vm->tick();
    ASSERT_TRUE(pumpUntil([&] { return vm->session().gpuStateDate() == testEpoch; }));
    EXPECT_GT(vm->renderer().extrapolator().instanceCount(), 0);
}

TEST_F(ViewModelTest, FollowSizesAndTheirRestore) {
    create();
    ArcballCamera& camera = cameraOnTestClock();
    vm->start();
    runUntilHold();
    ASSERT_TRUE(vm->session().currentSnapshot());
    vm->currentPreset = ScreensaverPreset::follow;
    for (int attempt = 0; attempt < 20 && !vm->followedSatelliteID; ++attempt) vm->pickRandomLEOSatellite();
    ASSERT_TRUE(vm->followedSatelliteID);
    EXPECT_EQ(vm->followTrail.size(), 1u);
    ASSERT_TRUE(vm->followedSatelliteName);
    EXPECT_TRUE(vm->renderer().camera().isAnimating());

    const auto& snapshot = *vm->session().currentSnapshot();
    const auto& info = vm->session().renderInfoMap();
    auto expectSizes = [&](bool following) {
        const auto states = uploadedStates(vm->renderer());
        ASSERT_EQ(states.size(), snapshot.positions.size());
        size_t i = 0;
        for (const auto& [id, position] : snapshot.positions) {
            const float base = info.at(id).baseSize;
            const float expected = !following ? base : id == *vm->followedSatelliteID ? base * 4 : base * 0.5f;
            EXPECT_FLOAT_EQ(states[i].size, expected) << id;
            EXPECT_EQ(states[i].position, position);
            ++i;
        }
    };
    expectSizes(true);
    vm->stopFollowMode();
    EXPECT_FALSE(vm->followedSatelliteID);
    EXPECT_FALSE(vm->followedSatelliteName);
    EXPECT_TRUE(vm->followTrail.empty());
    expectSizes(false);

    // Ending follow mode keeps the eye where it is, at least 5 radii out,
    // and turns it back to the Earth's centre.
    struct Case {
        float distance, azimuth, elevation;
        Float3 lookTarget;
        float endDistance;
    };
    const Case cases[] = {{3.1f, 0.4f, -0.3f, {0.2f, 0.1f, 0}, 5.0f}, {12.0f, -2.0f, 0.5f, {0, 0, 0}, 12.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        camera.cancelAnimation();
        camera.distance = c.distance;
        camera.setAzimuthElevation(c.azimuth, c.elevation);
        camera.lookTarget = c.lookTarget;
        const Float3 eye = camera.eyePosition();
        vm->stopFollowMode();
        ASSERT_TRUE(camera.isAnimating());
        finishCameraTransition();
        EXPECT_EQ(camera.distance, c.endDistance);
        EXPECT_FLOAT_EQ(camera.azimuth(), std::atan2(eye.z, eye.x));
        EXPECT_FLOAT_EQ(camera.elevation(), std::asin(eye.y / glm::length(eye)));
        EXPECT_EQ(camera.lookTarget, Float3(0.0f));
    }
}

TEST_F(ViewModelTest, FullStopReleasesTheSatellitesAndAStartLoadsAgain) {
    create();
    vm->start();
    runUntilHold();
    vm->fullStop();
    EXPECT_TRUE(hasLine("ZeltoScreensaver: fullStop() called — releasing satellite data"));
    EXPECT_EQ(vm->satelliteCount, 0);
    EXPECT_TRUE(vm->dataManager().satellites().get().empty());
    EXPECT_TRUE(vm->corvaneNoradIDs.empty());
    EXPECT_FALSE(vm->session().currentSnapshot());

    vm->start();
    EXPECT_FALSE(vm->isPaused);
    ASSERT_TRUE(pumpUntil([&] { return vm->satelliteCount > 0 && vm->session().gpuStateDate(); }));
    EXPECT_TRUE(vm->renderer().onFrame);
    EXPECT_TRUE(vm->clock().onAutoReset);
}

// The outline reaches the renderer after start; the first frame puts the
// level it needs on the GPU.
TEST_F(ViewModelTest, BordersReachTheRendererAfterStart) {
    create();
    vm->start();
    platform::gpu::OffscreenSurfaceView view(vm->renderer().device(), 96, 54);
    EXPECT_TRUE(pumpUntil([&] {
        vm->renderer().draw(view);
        return vm->renderer().bordersPipeline().trackRanges().size() > 0 ||
               vm->renderer().bordersPipeline().lineRanges().size() > 0;
    }));
}
