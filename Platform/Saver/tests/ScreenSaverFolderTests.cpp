/*
 * Checks the screen-saver folder helpers on real files in temporary directories: where the folder
 * lies, reading a bundle identifier from Info.json, listing entries, removal that never follows
 * symbolic links, and which paths and names count as belonging to a bundle.
 */
#include "Saver/ScreenSaverFolder.hpp"

#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace folder = platform::saver::folder;

// Creating the parent first means "A.saver/Info.json" also makes the bundle folder. The temporary
// stream is flushed and closed at the end of the statement.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(ScreenSaverFolder, LiesUnderTheDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/some/data", 1);
    EXPECT_EQ(folder::screenSaverFolder(), fs::path("/some/data/screensavers"));
    // Restores the variable exactly, unsetting it if it was absent.
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(ScreenSaverFolder, BundleIdentifierComesFromInfoJson) {
    testsupport::TempDir dir;
    write(dir.path() / "A.saver/Info.json", R"({"CFBundleIdentifier": "net.example.a"})");
    write(dir.path() / "B.saver/Info.json", R"({"CFBundleName": "B"})");
    // Files without the key, with text that is not JSON, and with no Info.json at all must each
    // give nullopt.
    write(dir.path() / "C.saver/Info.json", "not json");
    fs::create_directories(dir.path() / "D.saver");
    fs::create_directory_symlink(dir.path() / "A.saver", dir.path() / "E.saver");
    EXPECT_EQ(folder::bundleIdentifier(dir.path() / "A.saver"), "net.example.a");
    EXPECT_EQ(folder::bundleIdentifier(dir.path() / "B.saver"), std::nullopt);
    EXPECT_EQ(folder::bundleIdentifier(dir.path() / "C.saver"), std::nullopt);
    EXPECT_EQ(folder::bundleIdentifier(dir.path() / "D.saver"), std::nullopt);
    // A link is not opened as a bundle.
    EXPECT_EQ(folder::bundleIdentifier(dir.path() / "E.saver"), std::nullopt);
    EXPECT_EQ(folder::entryNames(dir.path() / "missing"), std::nullopt);
    // Five entries, A to E: the link is listed even though bundleIdentifier refuses to open it.
    EXPECT_EQ(folder::entryNames(dir.path())->size(), 5u);
}

TEST(ScreenSaverFolder, RemovalNeverFollowsLinks) {
    testsupport::TempDir dir;
    const auto outside = dir.path() / "outside";
    write(outside / "keep.txt", "keep");
    const auto bundle = dir.path() / "Old.saver";
    write(bundle / "Info.json", "{}");
    // A link inside the bundle points outside it; removal must delete the link, not what it points
    // to.
    fs::create_directory_symlink(outside, bundle / "Resources");
    fs::create_directory_symlink(outside, dir.path() / "Link.saver");

    EXPECT_TRUE(folder::removeWithoutFollowingLinks(bundle));
    EXPECT_FALSE(fs::exists(bundle));
    // A bundle that is itself a link counts as removed, and its target folder keeps its file.
    EXPECT_TRUE(folder::removeWithoutFollowingLinks(dir.path() / "Link.saver"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(ScreenSaverFolder, ABundleHoldsThePathsInsideIt) {
    testsupport::TempDir dir;
    const auto bundle = dir.path() / "Zelto.saver";
    write(bundle / "zelto-saver", "");
    fs::create_directory_symlink(bundle, dir.path() / "link");
    struct Case {
        const char* name;
        std::vector<fs::path> paths;
        bool held;
    };
    // Paths are compared after resolving links and ".." and ignoring a trailing slash. A shared
    // name prefix such as "Zelto.saver2" is not containment, and an empty list holds nothing.
    const std::vector<Case> cases = {
        {"its program", {bundle / "zelto-saver"}, true},
        {"the bundle itself, with a trailing slash", {bundle.string() + "/"}, true},
        {"through a link", {dir.path() / "link" / "zelto-saver"}, true},
        {"written roundabout", {dir.path() / "x" / ".." / "Zelto.saver" / "zelto-saver"}, true},
        {"a sibling whose name starts the same", {dir.path() / "Zelto.saver2" / "zelto-saver"}, false},
        {"the folder above", {dir.path()}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(folder::holdsAnyOf(bundle, c.paths), c.held) << c.name;
    EXPECT_TRUE(folder::isBundleName("Zelto.saver"));
    // A bundle name needs a non-empty stem and must end in ".saver"; a name ending in ".saver.bak"
    // does not count.
    for (const char* name : {"bin", ".saver", "Zelto.saver.bak", "saver"}) EXPECT_FALSE(folder::isBundleName(name)) << name;
}

} // namespace
