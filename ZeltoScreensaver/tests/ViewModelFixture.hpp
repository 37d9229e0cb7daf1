#pragma once

#include "ZeltoScreensaver/ScreensaverViewModel.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Gpu/Device.hpp"
#include "Log/Log.hpp"
#include "Saver/Defaults.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// An instant inside the shipped element sets' epochs.
inline const zelto::Date testEpoch = zelto::Date::fromUTC(2026, 7, 23, 12);

// Named sets of the shipped catalogue, then the first `others` sets, as TLE text.
inline std::string shippedSets(const std::set<std::string>& names, size_t others) {
    const std::vector<std::string> lines = readAssetLines("tle/active.tle");
    std::string text;
    size_t taken = 0;
    for (size_t i = 0; i + 2 < lines.size(); i += 3) {
        std::string name = lines[i];
        while (!name.empty() && name.back() == ' ') name.pop_back();
        const bool wanted = names.count(name) > 0;
        if (!wanted && taken >= others) continue;
        if (!wanted) ++taken;
        text += lines[i] + "\n" + lines[i + 1] + "\n" + lines[i + 2] + "\n";
    }
    return text;
}

// A headless device, a data folder and a catalogue of a few shipped sets, an
// unreachable element-set service, hand-moved wall and monotonic clocks, and
// the process's main queue driven by the test.
class ViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = platform::gpu::Device::makeHeadless();
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
        {
            std::ofstream out(resources.path() / "prebaked-active.tle");
            out << shippedSets({"ISS (ZARYA)", "GOES 16", "NAVSTAR 81 (USA 319)"}, 12);
        }
        bundle = std::make_unique<platform::ScopedBundleOverride>("ZeltoData", resources.path());
        dataHome = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", (home.path() / "data").string());
        platform::dispatch::MainQueue::main().setTimeSource([this] { return mono; });
        platform::dispatch::MainQueue::main().runPending();
        defaults = platform::saver::Defaults::atPath(home.path() / "zelto-saver.json");
    }

    void TearDown() override {
        vm.reset();
        platform::dispatch::MainQueue::main().runPending();
        platform::dispatch::MainQueue::main().setTimeSource({});
    }

    zelto::ScreensaverViewModel::Options options() {
        zelto::ScreensaverViewModel::Options o;
        o.defaults = defaults;
        o.readyMarkerPath = markerPath();
        o.now = [this] { return wall; };
        o.dataSettings.serviceBaseAddress = "https://127.0.0.1:9";
        o.checkForUpdate = [this] { return updateRecord; };
        return o;
    }

    void create() {
        vm = zelto::ScreensaverViewModel::make(device, options());
        ASSERT_TRUE(vm);
    }

    std::filesystem::path markerPath() const { return home.path() / "zelto-screensaver-ready"; }

    // Drains the main queue until `done` holds (false after a real-time limit).
    template <class Done>
    bool pumpUntil(Done&& done, double seconds = 60) {
        auto& queue = platform::dispatch::MainQueue::main();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            queue.waitForWork(std::chrono::milliseconds(10));
            queue.runPending();
        }
        return true;
    }

    // Moves both clocks on and drains what became due.
    void advance(double seconds) {
        wall = wall + seconds;
        mono += seconds;
        platform::dispatch::MainQueue::main().runPending();
    }

    bool hasLine(const std::string& text) const { return capture.contains(text); }

    const zelto::CameraConfig& cameraConfig() const { return zelto::SatelliteClassification::shared().cameraConfig; }

    // The renderer's camera, in the pose it has, with its transitions timed
    // by the test's monotonic clock.
    zelto::ArcballCamera& cameraOnTestClock() {
        zelto::ArcballCamera& camera = vm->renderer().camera();
        camera = zelto::ArcballCamera(camera.distance, camera.azimuth(), camera.elevation(), [this] { return mono; });
        return camera;
    }
    // Runs the camera's transition to its end: the camera then holds its target.
    void finishCameraTransition() {
        mono += 100;
        vm->renderer().camera().tickAnimation();
    }

    // Waits for the start's load phases to reach the intro hold and for the
    // propagation they asked for.
    void runUntilHold() {
        ASSERT_TRUE(pumpUntil([&] {
            const bool synced = !capture.withPrefix("ZeltoScreensaver: Phase 2 sync complete").empty() ||
                                !capture.withPrefix("ZeltoScreensaver: Phase 2 sync failed").empty();
            return synced && !vm->dataManager().isSyncing().get() && vm->session().gpuStateDate();
        }));
    }

    // Waits until the screenshot load of run `run` (1 for the first) has
    // loaded and synchronised, so its 3 s wait has begun.
    void waitForScreenshotSync(size_t run = 1) {
        ASSERT_TRUE(pumpUntil([&] {
            return capture.withPrefix("ZeltoScreensaver: Screenshot mode — load").size() >= run &&
                   !vm->dataManager().isSyncing().get();
        }));
    }

    platform::log::Capture capture;
    TempDir home{"zelto-vm"};
    TempDir resources{"zelto-vm-res"};
    std::unique_ptr<platform::ScopedBundleOverride> bundle;
    std::unique_ptr<ScopedEnvironment> dataHome;
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::saver::Defaults> defaults;
    std::optional<zelto::PlatformInfo> updateRecord;
    zelto::Date wall = testEpoch;
    double mono = 1000;
    std::unique_ptr<zelto::ScreensaverViewModel> vm;
};

} // namespace testsupport
