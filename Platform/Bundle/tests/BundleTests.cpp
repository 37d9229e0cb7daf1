#include "Bundle/Bundle.hpp"

#include <gtest/gtest.h>

#include "TestSupport/TempDir.hpp"

#include <fstream>

namespace fs = std::filesystem;

TEST(Bundle, OverrideFindsFilesAndMissingFolderFindsNothing) {
    const testsupport::TempDir folder("zelto-bundle");
    const fs::path& dir = folder.path();
    std::ofstream(dir / "thing.json") << "{}";
    {
        platform::ScopedBundleOverride o("TestModule", dir);
        auto b = platform::Bundle::forModule("TestModule");
        EXPECT_EQ(b.url("thing", "json"), dir / "thing.json");
        EXPECT_EQ(b.url("thing.json"), dir / "thing.json");
        EXPECT_FALSE(b.url("thing", "tle"));
        EXPECT_FALSE(b.url("other", "json"));
    }
    {
        platform::ScopedBundleOverride o("TestModule", dir / "does-not-exist");
        EXPECT_FALSE(platform::Bundle::forModule("TestModule").url("thing", "json"));
    }
    // Without an override the module's folder sits beside the program.
    EXPECT_EQ(platform::Bundle::forModule("NoSuchModule").directory(),
              platform::Bundle::executableDirectory() / "Resources" / "NoSuchModule");
}
