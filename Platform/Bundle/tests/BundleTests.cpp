#include "Bundle/Bundle.hpp"
#include "Bundle/ReadFile.hpp"
#include "Bundle/UserFolders.hpp"
#include "Bundle/WholeFileWork.hpp"
#include "Bundle/WriteFile.hpp"

#include <gtest/gtest.h>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TempDir.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The modes new files get depend on the process's mask: these tests assume
// the usual one, set before any of them runs (replaceFile reads it once).
class UsualMask : public ::testing::Environment {
public:
    void SetUp() override { ::umask(022); }
};
[[maybe_unused]] auto* const usualMask = ::testing::AddGlobalTestEnvironment(new UsualMask);

} // namespace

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

TEST(ReadFile, OnlyRegularFilesWithinTheCap) {
    using platform::ReadFileError;
    const testsupport::TempDir folder("zelto-read");
    const fs::path& dir = folder.path();
    std::ofstream(dir / "small.json") << "{\"a\": 1}";
    std::ofstream(dir / "cap.bin") << std::string(4096, 'x');
    std::ofstream(dir / "over.bin") << std::string(4097, 'x');
    std::ofstream(dir / "secret.json") << "{}";
    fs::permissions(dir / "secret.json", fs::perms::none);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "small.json", dir / "link.json");
    fs::create_symlink("/dev/zero", dir / "zero.json");
    fs::create_symlink(dir / "missing", dir / "dangling.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);

    using platform::Links;
    const struct {
        const char* name;
        std::optional<std::string> want;
        ReadFileError error;
        Links links = Links::follow;
    } cases[] = {
        {"small.json", "{\"a\": 1}", ReadFileError::missing},
        {"link.json", "{\"a\": 1}", ReadFileError::missing},  // a link to a regular file is followed
        {"cap.bin", std::string(4096, 'x'), ReadFileError::missing},
        {"over.bin", std::nullopt, ReadFileError::tooLarge},
        {"fifo.json", std::nullopt, ReadFileError::notRegularFile},  // would block until a writer comes
        {"zero.json", std::nullopt, ReadFileError::notRegularFile},  // would read without end
        {"folder", std::nullopt, ReadFileError::notRegularFile},
        {"dangling.json", std::nullopt, ReadFileError::missing},
        {"missing", std::nullopt, ReadFileError::missing},
        // Where links are refused, a link to a regular file is none itself.
        {"small.json", "{\"a\": 1}", ReadFileError::missing, Links::refuse},
        {"link.json", std::nullopt, ReadFileError::notRegularFile, Links::refuse},
        {"dangling.json", std::nullopt, ReadFileError::notRegularFile, Links::refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == Links::refuse ? ", links refused" : ""));
        ReadFileError error = ReadFileError::missing;
        EXPECT_EQ(platform::readFile(dir / c.name, 4096, &error, c.links), c.want);
        EXPECT_EQ(error, c.error) << platform::describe(error);
    }
    // Without a permission to read (root reads anyway).
    if (::geteuid() != 0) {
        ReadFileError error = ReadFileError::missing;
        EXPECT_EQ(platform::readFile(dir / "secret.json", 4096, &error), std::nullopt);
        EXPECT_EQ(error, ReadFileError::unreadable);
    }
    // Without a cap of its own a read still never runs without end.
    EXPECT_EQ(platform::readFile(dir / "zero.json"), std::nullopt);
}

// A file is replaced whole: a link planted at its name is replaced, never
// written through, and a write that fails leaves nothing behind.
TEST(ReplaceFile, WritesANewFileInPlaceOfWhateverStoodThere) {
    const testsupport::TempDir folder("zelto-write");
    const fs::path& dir = folder.path();
    std::ofstream(dir / "other.png") << "someone else's";
    fs::create_symlink(dir / "other.png", dir / "still.png");
    ASSERT_TRUE(platform::replaceFile(dir / "still.png", "new bytes"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "still.png")));
    EXPECT_EQ(platform::readFile(dir / "still.png"), "new bytes");
    EXPECT_EQ(platform::readFile(dir / "other.png"), "someone else's");
    EXPECT_EQ(fs::status(dir / "still.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(platform::replaceFile(dir / "settings.json", "{}", 0600, true));
    EXPECT_EQ(fs::status(dir / "settings.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A folder at the name cannot be replaced by a file.
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(platform::replaceFile(dir / "taken", "x"));
    EXPECT_FALSE(platform::replaceFile(dir / "no-folder" / "x.png", "x"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.png", "settings.json", "still.png", "taken"}));
}

TEST(UserFolder, XdgVariableWhenAbsoluteElseUnderHome) {
    using platform::UserFolder;
    struct Case {
        UserFolder folder;
        const char* variable;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {UserFolder::data, "XDG_DATA_HOME", "/x/data", "/home/u", "/x/data"},
        {UserFolder::data, "XDG_DATA_HOME", "relative/data", "/home/u", "/home/u/.local/share"},
        {UserFolder::data, "XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share"},
        {UserFolder::config, "XDG_CONFIG_HOME", "/x/config", "/home/u", "/x/config"},
        {UserFolder::config, "XDG_CONFIG_HOME", "", "/home/u", "/home/u/.config"},
        {UserFolder::cache, "XDG_CACHE_HOME", "/x/cache", "/home/u", "/x/cache"},
        {UserFolder::cache, "XDG_CACHE_HOME", "cache", "/home/u", "/home/u/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.xdg);
        testsupport::ScopedEnvironment xdg(c.variable, c.xdg);
        testsupport::ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(platform::userFolder(c.folder), fs::path(c.expected));
    }
    // A relative HOME is no home: the account's own folder stands in.
    testsupport::ScopedEnvironment xdg("XDG_CACHE_HOME", "");
    testsupport::ScopedEnvironment home("HOME", "relative");
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        EXPECT_EQ(platform::userFolder(UserFolder::cache), fs::path(entry->pw_dir) / ".cache");
        EXPECT_EQ(platform::homeFolder(), fs::path(entry->pw_dir));
    } else {
        EXPECT_EQ(platform::userFolder(UserFolder::cache), std::nullopt);
        EXPECT_EQ(platform::homeFolder(), std::nullopt);
    }
    testsupport::ScopedEnvironment absolute("HOME", "/home/u");
    EXPECT_EQ(platform::homeFolder(), fs::path("/home/u"));
}

namespace {

// A death test's child that has not ended by `after` ends itself with this
// status: an end that waited too long shows as the wrong status.
constexpr int endedTooLate = 70;
void endTooLateAfter(std::chrono::milliseconds after) {
    std::thread([after] {
        std::this_thread::sleep_for(after);
        std::_Exit(endedTooLate);
    }).detach();
}

} // namespace

// The end of the process waits for file work under way, and work that would
// begin once the end has begun never does.
TEST(WholeFileWorkDeathTest, TheEndWaitsForWorkUnderWayAndBeginsNoMore) {
    const testsupport::TempDir folder("zelto-whole");
    const fs::path done = folder.path() / "done";
    const fs::path late = folder.path() / "late";
    EXPECT_EXIT(
        {
            std::atomic<bool> inside{false};
            std::thread([&] {
                const platform::WholeFileWork work;
                inside = true;
                std::this_thread::sleep_for(1s);
                std::ofstream(done) << "whole";
            }).detach();
            while (!inside) std::this_thread::yield();
            std::thread([&] {
                std::this_thread::sleep_for(300ms);
                const platform::WholeFileWork work;
                std::ofstream(late) << "begun after the end";
            }).detach();
            platform::endProcess(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(platform::readFile(done), "whole");
    EXPECT_FALSE(fs::exists(late));

    // Work that never ends holds the end for the allowance only; work of the
    // ending thread's own is not waited for.
    EXPECT_EXIT(
        {
            std::atomic<bool> inside{false};
            std::thread([&] {
                const platform::WholeFileWork work;
                inside = true;
                for (;;) std::this_thread::sleep_for(1h);
            }).detach();
            while (!inside) std::this_thread::yield();
            endTooLateAfter(platform::fileWorkAllowance + 5s);
            platform::endProcess(4);
        },
        ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(
        {
            const platform::WholeFileWork outer;
            const platform::WholeFileWork inner;
            // Waited for, it would hold the end for the whole allowance.
            endTooLateAfter(platform::fileWorkAllowance / 2);
            platform::endProcess(5);
        },
        ::testing::ExitedWithCode(5), "");
}

// A stop while a file is being replaced: the file is found whole afterwards,
// with its old bytes or its new ones, and no temporary file stays.
TEST(WholeFileWorkDeathTest, AStopDuringAReplaceLeavesTheFileWhole) {
    const testsupport::TempDir folder("zelto-whole");
    const fs::path file = folder.path() / "still.png";
    const std::string old = "old bytes";
    const std::string fresh(std::size_t{8} << 20, 'n');  // long enough to be stopped in the middle
    std::ofstream(file) << old;
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_EXIT(
        {
            std::thread([&] {
                for (;;) platform::replaceFile(file, fresh);
            }).detach();
            // The stop comes while the new bytes go into their temporary file.
            while (temporaries().empty()) std::this_thread::yield();
            platform::endProcess(3);
        },
        ::testing::ExitedWithCode(3), "");
    const auto bytes = platform::readFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(*bytes == old || *bytes == fresh) << bytes->size() << " bytes";
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}
