#pragma once

#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"
#include "ZeltoCore/PlatformInfo.hpp"
#include "Bundle/Bundle.hpp"
#include "Gpu/Device.hpp"
#include "Saver/Defaults.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace testsupport {

// Views on offscreen windows, in a folder of their own: a catalogue that
// starts and stays empty (no pre-built element sets), settings files under
// the folder and no network.
class SaverViewTest : public ::testing::Test {
protected:
    explicit SaverViewTest(const char* folderPrefix) : dir(folderPrefix) {}

    void SetUp() override {
        if (!platform::gpu::Device::makeHeadless()) GTEST_SKIP() << "no OpenGL 4.5";
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        std::filesystem::create_directories(dir.path() / "empty");
        std::filesystem::create_directories(dir.path() / "savers");
    }

    // The saver's own settings file (screenshot keys, debug flag).
    std::filesystem::path saverDefaults() const { return dir.path() / "saver.json"; }

    zelto::ZeltoScreenSaverView::Options options() {
        zelto::ZeltoScreenSaverView::Options o;
        o.viewModel.defaults = platform::saver::Defaults::atPath(dir.path() / "standard.json");
        o.viewModel.dataSettings.serviceBaseAddress = "http://127.0.0.1:9";
        o.viewModel.checkForUpdate = [] { return std::optional<zelto::PlatformInfo>(); };
        o.viewModel.readyMarkerPath = dir.path() / "ready";
        o.screenSaverFolder = dir.path() / "savers";
        o.bundleFolderName = "Zelto.saver";
        o.xscreensaverSettings = dir.path() / "xscreensaver";
        o.openDefaults = [this] { return platform::saver::Defaults::atPath(saverDefaults()); };
        return o;
    }

    TempDir dir;
    platform::ScopedBundleOverride noSeed{"ZeltoData", dir.path() / "empty"};
};

} // namespace testsupport
