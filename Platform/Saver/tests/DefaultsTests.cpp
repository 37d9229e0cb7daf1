#include "Saver/Defaults.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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
    for (const char* text : {"{not json", "[1,2]", "", "42"}) {
        writeText(dir.path() / "s.json", text);
        auto store = Defaults::atPath(dir.path() / "s.json");
        EXPECT_FALSE(store->object("anything")) << text;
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
