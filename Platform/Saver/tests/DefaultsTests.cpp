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

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

using testsupport::readFile;

} // namespace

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

TEST(Defaults, TypedReadsFallBackOnMissingOrForeignValues) {
    testsupport::TempDir dir;
    writeText(dir.path() / "s.json", R"({"a": true, "b": 2.5, "c": "text", "d": [1, "x"], "e": "2.5"})");
    auto store = Defaults::atPath(dir.path() / "s.json");
    EXPECT_TRUE(store->boolForKey("a"));
    EXPECT_DOUBLE_EQ(store->doubleForKey("b"), 2.5);
    EXPECT_EQ(store->stringForKey("c"), "text");
    EXPECT_EQ(store->arrayForKey("d")->size(), 2u);
    EXPECT_DOUBLE_EQ(store->doubleForKey("e"), 0);  // a text is not a number
    EXPECT_FALSE(store->stringForKey("b"));
    EXPECT_FALSE(store->arrayForKey("c"));
    EXPECT_FALSE(store->boolForKey("missing"));
}

TEST(Defaults, DamagedFileReadsAsEmpty) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "s.json";
    const auto inPlace = [&](const std::function<void()>& make) {
        std::filesystem::remove_all(file);
        make();
    };
    const auto text = [&](std::string content) { return [&, content] { writeText(file, content); }; };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inPlace(c.make);
        platform::log::Capture capture;
        auto store = Defaults::atPath(file);
        EXPECT_FALSE(store->object("anything"));
        const auto lines = capture.withPrefix("Settings: ");
        if (c.reason == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(lines, std::vector<std::string>{"Settings: " + file.string() + " is not readable (" + c.reason +
                                                  "), using defaults"});
    }
}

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
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto module = Defaults::forModule("net.example.saver");
    auto standard = Defaults::standard();
    EXPECT_EQ(module->path(), dir.path() / "net.example.saver.json");
    EXPECT_EQ(standard->path(), dir.path() / "zelto-saver.json");
    EXPECT_EQ(Defaults::forModule(""), nullptr);
    EXPECT_EQ(Defaults::forModule("../escape"), nullptr);
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}
