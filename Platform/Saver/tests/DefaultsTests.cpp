/*
 * Tests for the Defaults settings store. Registered defaults answer reads but are never written,
 * and typed reads fall back when a value is missing or of another type. A damaged or unreadable
 * file reads as empty and is logged once, and a write over it moves it aside. Two stores on one
 * file merge only the keys each changed, a write replaces a symbolic link instead of following it,
 * and store paths sit under XDG_CONFIG_HOME. Each test works in a TempDir, builds a store with
 * Defaults::atPath, and checks the JSON on disk with readFile.
 */
#include "Saver/Defaults.hpp"

#include "Bundle/ReadFile.hpp"
#include "Log/Log.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

using platform::saver::Defaults;

namespace {

// Binary mode writes the text byte for byte. The stream is a temporary, so it is flushed and
// closed at the end of the statement, before any later line reads the file.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

using testsupport::readFile;

} // namespace

// A registered default answers floatForKey, but hasStoredValue stays false and synchronize writes
// only the keys given to set.
TEST(Defaults, RegisteredDefaultsAnswerReadsButAreNeverWritten) {
    testsupport::TempDir dir;
    auto store = Defaults::atPath(dir.path() / "s.json");
    store->registerDefaults({{"TimeWarp", 10.0}});
    EXPECT_FLOAT_EQ(store->floatForKey("TimeWarp"), 10.0f);
    EXPECT_FALSE(store->hasStoredValue("TimeWarp"));
    store->set("EnabledGroups", nlohmann::json::array({"starlink"}));
    ASSERT_TRUE(store->synchronize());
    auto onDisk = nlohmann::json::parse(readFile(dir.path() / "s.json"));
    EXPECT_FALSE(onDisk.contains("TimeWarp"));
    EXPECT_EQ(onDisk["EnabledGroups"], nlohmann::json::array({"starlink"}));
}

// Each typed reader answers only for its own JSON type. "e" is text, so doubleForKey gives 0.
// -1e39 fits a double but lies beyond the float range (about 3.4e38), so floatForKey falls back to
// 0.
TEST(Defaults, TypedReadsFallBackOnMissingOrForeignValues) {
    testsupport::TempDir dir;
    writeText(dir.path() / "s.json", R"({"a": true, "b": 2.5, "c": "text", "d": [1, "x"], "e": "2.5", "f": -1e39})");
    auto store = Defaults::atPath(dir.path() / "s.json");
    EXPECT_TRUE(store->boolForKey("a"));
    EXPECT_DOUBLE_EQ(store->doubleForKey("b"), 2.5);
    EXPECT_EQ(store->stringForKey("c"), "text");
    EXPECT_EQ(store->arrayForKey("d")->size(), 2u);
    EXPECT_DOUBLE_EQ(store->doubleForKey("e"), 0);  // a text is not a number
    EXPECT_DOUBLE_EQ(store->doubleForKey("f"), -1e39);
    EXPECT_FLOAT_EQ(store->floatForKey("f"), 0);  // past the float range
    EXPECT_FLOAT_EQ(store->floatForKey("b"), 2.5f);
    EXPECT_FALSE(store->stringForKey("b"));
    EXPECT_FALSE(store->arrayForKey("c"));
    EXPECT_FALSE(store->boolForKey("missing"));
}

// Each unreadable file is reported once a run, however often it is read.
TEST(Defaults, DamagedFileReadsAsEmpty) {
    testsupport::TempDir dir;
    std::filesystem::path file;
    int made = 0;
    // Each case gets a fresh name (s1.json, s2.json, ...), so a pipe or folder left by one case
    // never stands in the next case's way.
    const auto inPlace = [&](const std::function<void()>& make) {
        file = dir.path() / ("s" + std::to_string(++made) + ".json");
        make();
    };
    // The content is captured by value, but file is captured by reference, so the maker writes to
    // whatever path inPlace has just set.
    const auto text = [&](std::string content) { return [&, content] { writeText(file, content); }; };
    // 150000 nested brackets form well-formed JSON, but the store rejects it as nested too deeply
    // rather than parsing it.
    const std::string deep = std::string(150000, '[') + std::string(150000, ']');
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;  // null: no log line
    } cases[] = {
        {"not JSON", text("{not json"), "not JSON"},
        {"an array", text("[1,2]"), "not an object"},
        {"empty", text(""), "not JSON"},
        {"a number", text("42"), "not an object"},
        {"deep groups", text("{\"EnabledGroups\": " + deep + ", \"anything\": 1}"), "nested too deeply"},
        {"deep speed", text("{\"TimeWarp\": " + deep + "}"), "nested too deeply"},
        {"over a mebibyte", text("{\"anything\": \"" + std::string(platform::settingsFileMaxBytes, 'x') + "\"}"),
         "too large"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
        {"missing", [] {}, nullptr},
    };
    // The Capture starts before atPath, so the log line from the store's first load is caught.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inPlace(c.make);
        platform::log::Capture capture;
        auto store = Defaults::atPath(file);
        // "anything" is absent even in cases whose text holds it, because the whole file is
        // dropped.
        EXPECT_FALSE(store->object("anything"));
        const auto lines = capture.withPrefix("Settings: ");
        if (c.reason == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(lines, std::vector<std::string>{"Settings: " + file.string() + " is not readable (" + c.reason +
                                                  "), using defaults"});
        // A second store and a reload of the same file log nothing more, so the count stays at 1.
        Defaults::atPath(file)->reload();
        EXPECT_EQ(capture.withPrefix("Settings: ").size(), 1u);
    }
}

TEST(Defaults, WriteOverAnUnreadableFileMovesItAside) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        // The expected type of the moved-aside entry. A link is moved as a link, and its target is
        // not followed.
        fs::file_type kept;
    } cases[] = {
        {"damaged", [](const fs::path& f) { writeText(f, "{\"TimeWarp\": 10,"); }, fs::file_type::regular},
        {"too large", [](const fs::path& f) { writeText(f, std::string(platform::settingsFileMaxBytes + 1, ' ')); },
         fs::file_type::regular},
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const auto file = dir.path() / "s.json";
        ASSERT_NO_FATAL_FAILURE(c.make(file));
        // Only a regular file is read for later comparison. symlink_status does not follow the
        // link, so neither the pipe nor /dev/zero is opened.
        const auto original = fs::is_regular_file(fs::symlink_status(file)) ? readFile(file) : std::string();
        platform::log::Capture capture;
        auto store = Defaults::atPath(file);
        store->set("TimeWarp", 100);
        ASSERT_TRUE(store->synchronize());
        EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"TimeWarp", 100}}));
        std::vector<fs::path> aside;
        // Exactly one entry whose name starts with "s.json.unreadable-" must exist after the
        // write.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("s.json.unreadable-", 0) == 0) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.kept);
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(readFile(aside[0]), original);
        }
        EXPECT_TRUE(capture.contains("Settings: moved " + file.string() + " aside to " + aside[0].string()));
    }
    // A folder in the file's place stays, and nothing is written.
    testsupport::TempDir dir;
    // A folder holding an entry in the file's place is not moved: synchronize fails and the
    // folder's contents stay.
    fs::create_directories(dir.path() / "s.json" / "kept");
    auto store = Defaults::atPath(dir.path() / "s.json");
    store->set("TimeWarp", 100);
    EXPECT_FALSE(store->synchronize());
    EXPECT_TRUE(fs::is_directory(dir.path() / "s.json" / "kept"));
}

// Each store writes only the keys it changed itself. The saver synchronizes last, yet TimeWarp
// stays 100 and the removed "Other" stays gone, rather than the saver's older values returning.
TEST(Defaults, TwoWritersMergeTheirOwnChangedKeys) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "s.json";
    writeText(file, R"({"TimeWarp": 1, "zelto_debug_screensaver": false, "Other": 7})");
    auto saver = Defaults::atPath(file);
    auto sheet = Defaults::atPath(file);
    saver->set("zelto_debug_screensaver", true);
    sheet->set("TimeWarp", 100);
    sheet->removeObject("Other");
    ASSERT_TRUE(sheet->synchronize());
    ASSERT_TRUE(saver->synchronize());
    auto onDisk = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(onDisk["TimeWarp"], 100);
    EXPECT_EQ(onDisk["zelto_debug_screensaver"], true);
    EXPECT_FALSE(onDisk.contains("Other"));
    // The saver now sees the sheet's speed too.
    EXPECT_EQ(saver->doubleForKey("TimeWarp"), 100);
}

// The link's target keeps its text, and s.json becomes a file of its own rather than a link.
TEST(Defaults, WriteReplacesALinkInsteadOfFollowingIt) {
    testsupport::TempDir dir;
    const auto victim = dir.path() / "victim.txt";
    writeText(victim, "keep");
    std::filesystem::create_symlink(victim, dir.path() / "s.json");
    auto store = Defaults::atPath(dir.path() / "s.json");
    store->set("k", 1);
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "s.json"));
}

TEST(Defaults, StoresLiveUnderTheConfigFolder) {
    testsupport::TempDir dir;
    // The old value is copied into a string, since the pointer from getenv need not stay valid
    // after setenv. It is restored at the end, so later tests see the environment unchanged.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto module = Defaults::forModule("net.example.saver");
    auto standard = Defaults::standard();
    EXPECT_EQ(module->path(), dir.path() / "net.example.saver.json");
    EXPECT_EQ(standard->path(), dir.path() / "zelto-saver.json");
    // An empty module name, or one that reaches outside the folder, gets no store.
    EXPECT_EQ(Defaults::forModule(""), nullptr);
    EXPECT_EQ(Defaults::forModule("../escape"), nullptr);
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}
