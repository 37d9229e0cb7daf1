// Reading whole files for tests: a file that is not there fails the test
// with its path instead of passing as an empty text.
#include "TestSupport/Assets.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(Assets, ReadsTheSharedDataByItsRelativeName) {
    EXPECT_EQ(testsupport::assetPath("tle/active.tle"), fs::path(ZELTO_ASSETS_DIR) / "tle" / "active.tle");
    const std::string text = testsupport::readAsset("tle/active.tle");
    EXPECT_EQ(text.size(), fs::file_size(testsupport::assetPath("tle/active.tle")));
    const auto lines = testsupport::readAssetLines("tle/active.tle");
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 returns 0 only when the line starts with "1 ".
    EXPECT_EQ(lines[1].rfind("1 ", 0), 0u);
    EXPECT_EQ(lines[1].size(), 69u);
}

TEST(Assets, KeepsBytesAndDropsOnlyLineEnds) {
    const testsupport::TempDir dir("zelto-assets");
    const fs::path file = dir.path() / "mixed.txt";
    // The length 20 is given explicitly so the embedded NUL and "four" are written; a string built
    // from the bare literal would stop at the NUL.
    std::ofstream(file, std::ios::binary) << std::string("one\r\ntwo\n\nthree\0four", 20);
    EXPECT_EQ(testsupport::readFile(file), std::string("one\r\ntwo\n\nthree\0four", 20));
    // "\r\n" and "\n" both end a line, "\n\n" yields an empty line, and the NUL stays inside the
    // last line even though no line end follows it.
    EXPECT_EQ(testsupport::readLines(file), (std::vector<std::string>{"one", "two", "", std::string("three\0four", 10)}));
    const fs::path empty = dir.path() / "empty.txt";
    // Creates a zero-length file; it must give no lines, not one empty line.
    std::ofstream{empty};
    EXPECT_EQ(testsupport::readFile(empty), "");
    EXPECT_TRUE(testsupport::readLines(empty).empty());
}

TEST(Assets, AFileThatCannotBeReadFailsTheTestWithItsPath) {
    const testsupport::TempDir dir("zelto-assets");
    const std::string missing = (dir.path() / "missing.tle").string();
    // EXPECT_NONFATAL_FAILURE passes only when the statement records one nonfatal failure whose
    // message contains the given text, here the path.
    EXPECT_NONFATAL_FAILURE(testsupport::readFile(missing), missing);
    EXPECT_NONFATAL_FAILURE(testsupport::readLines(missing), missing);
    // A folder is no file.
    EXPECT_NONFATAL_FAILURE(testsupport::readFile(dir.path()), dir.path().string());
    // For assets the message must hold the fully resolved path, not just the relative name.
    const std::string asset = testsupport::assetPath("tle/no-such-group.tle").string();
    EXPECT_NONFATAL_FAILURE(testsupport::readAsset("tle/no-such-group.tle"), asset);
    EXPECT_NONFATAL_FAILURE(testsupport::readAssetLines("tle/no-such-group.tle"), asset);
}

} // namespace
