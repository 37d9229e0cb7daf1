#include "Bundle/Bundle.hpp"
#include "Bundle/ReadFile.hpp"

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

TEST(ReadFile, WholeFileOrNothing) {
    const testsupport::TempDir folder("zelto-read");
    const fs::path& dir = folder.path();
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::ofstream(dir / "big.bin", std::ios::binary) << big;
    std::ofstream(dir / "empty.txt");
    fs::create_directory(dir / "folder");

    EXPECT_EQ(platform::readFile(dir / "big.bin"), big);  // more than one read's worth, bytes kept
    EXPECT_EQ(platform::readFile(dir / "empty.txt"), std::string());
    EXPECT_EQ(platform::readFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(platform::readFile(dir / "folder"), std::nullopt);  // a folder in the file's place
}
