// zelto-saver with settings files it did not write: each run is headless, in a
// home of its own, offline (every web service and any proxy on a closed local
// port), and must start, show the shipped satellites, say in one log line what
// it did, keep every file it found and end on SIGTERM. A run is ended as soon
// as the lines its case waits for have shown.
#include "Bundle/ReadFile.hpp"
#include "Log/Log.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* offlineAddresses =
    R"("elementSetServiceAddress": "http://127.0.0.1:9", "productServiceAddress": "http://127.0.0.1:9")";
const char* const speedFile = "net.quillfen.zelto2026.screensaver.json";
const char* const standardFile = "zelto-saver.json";
const char* const marker = "/tmp/zelto-screensaver-ready";
// The end of the line that says how many satellites were loaded.
const char* const loadedLine = " satellites from local DB";
// The preview's start: both views have read their settings by then.
const char* const previewStarted = "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=1 hasVM=1";
const std::vector<std::string> twoViews{"--views", "full,preview"};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// "a line end in a setting" -> "ALineEndInASetting".
std::string caseName(const std::string& words) {
    std::string name;
    bool upper = true;
    for (const char c : words) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

// Every entry under the folder (links not followed) with its kind.
std::map<fs::path, fs::file_type> entries(const fs::path& folder) {
    std::map<fs::path, fs::file_type> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found[it->path()] = it->symlink_status().type();
    return found;
}

std::ptrdiff_t linesEqual(const std::vector<std::string>& lines, const std::string& text) {
    return std::count(lines.begin(), lines.end(), text);
}

std::ptrdiff_t linesHolding(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

std::optional<long long> loadedSatellites(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (auto count = testsupport::loadedSatellites(l)) return count;
    return std::nullopt;
}

// Runs the program headless in `home` (laid out by prepareOfflineHome) until
// its output holds each of `awaited` and the satellites are loaded, then ends
// it with SIGTERM, which it must obey with status 0. The output's lines.
std::vector<std::string> runUntil(const fs::path& home, std::vector<std::string> awaited,
                                  const std::vector<std::string>& arguments = {}, bool asNobody = false) {
    const double scale = testsupport::timeScale();
    const std::string proxy = "http://127.0.0.1:9";
    const auto output = home / "output.txt";
    std::vector<std::string> all{"--headless", "--size", "64x48"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t pid = testsupport::spawnProgram(
        ZELTO_SAVER_PROGRAM, all,
        testsupport::childEnvironment(home, {"http_proxy=" + proxy, "https_proxy=" + proxy, "ALL_PROXY=" + proxy},
                                      {"no_proxy=", "NO_PROXY=", "http_proxy=", "https_proxy=", "ALL_PROXY=",
                                       "HTTP_PROXY=", "HTTPS_PROXY=", "all_proxy="}),
        output, testsupport::ChildSetup{.asNormalUser = asNobody, .fileSizeLimit = {}});
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    awaited.push_back(loadedLine);
    bool allShown = true;
    for (const auto& text : awaited) {
        const bool shown = testsupport::waitForOutput(pid, output, text, 60 * scale);
        EXPECT_TRUE(shown) << "never shown: " << text;
        allShown = allShown && shown;
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testsupport::waitForExit(pid, 30 * scale), 0) << "SIGTERM ends the run";
    auto lines = testsupport::readLines(output);
    if (!allShown) ADD_FAILURE() << ::testing::PrintToString(lines);
    return lines;
}

// ---- Settings files that are damaged, hostile or out of reach -------------

// What a run's log must hold.
struct Expected {
    std::function<std::string(const fs::path&)> text;
    bool wholeLineOnce = false;  // the text is a whole line, said exactly once in the run
};

Expected notReadable(const char* reason) {
    return {[reason](const fs::path& file) {
                return "Settings: " + file.string() + " is not readable (" + reason + "), using defaults";
            },
            true};
}

Expected holding(std::string text) {
    return {[text](const fs::path&) { return text; }};
}

struct HostileFile {
    std::string name;
    const char* file;                           // which settings file is damaged
    std::function<void(const fs::path&)> make;  // lays it out at the path
    Expected expected;
    std::vector<std::string> arguments{};  // more for the run (views that read the file again)
    bool asNobody = false;                 // run without root, so that file modes bind
    bool screenshot = false;               // a screenshot run: it removes the system-wide ready marker
};

void PrintTo(const HostileFile& c, std::ostream* out) { *out << c.name; }

const std::string forged = "ZeltoScreensaver: Phase 1 loaded 999999 satellites from local DB";

class SettingsFileProgram : public ::testing::TestWithParam<HostileFile> {};

TEST_P(SettingsFileProgram, KeepsThePictureAndEveryFileAndSaysWhatItDid) {
    const HostileFile& c = GetParam();
    if (c.asNobody && !testsupport::canRunAsNormalUser()) GTEST_SKIP() << "root cannot be given up here";
    if (c.screenshot) {
        // ctest runs tests named after the marker one at a time (cmake/ZeltoModule.cmake).
        const std::string full = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        ASSERT_NE(full.find("ReadyMarker"), std::string::npos) << "a screenshot run must hold the ready-marker lock";
    }
    // A screenshot run removes the system-wide marker at its start: one this
    // test did not make (a saver run by hand left it) is set aside and put back.
    const fs::path keptMarker = std::string(marker) + ".kept-by-settings-test";
    const bool markerKept = c.screenshot && fs::exists(fs::symlink_status(marker));
    if (markerKept) fs::rename(marker, keptMarker);

    const testsupport::TempDir home("zelto-settings");
    testsupport::prepareOfflineHome(home.path());
    const fs::path file = home.path() / "config" / c.file;
    fs::remove(file);
    ASSERT_NO_FATAL_FAILURE(c.make(file));
    if (c.asNobody) {
        ASSERT_NO_THROW(testsupport::giveToNormalUser(home.path()));
    }
    const auto before = entries(home.path() / "config");

    std::vector<std::string> awaited{c.expected.text(file)};
    if (c.arguments == twoViews) awaited.push_back(previewStarted);
    const auto lines = runUntil(home.path(), awaited, c.arguments, c.asNobody);

    const std::string expected = c.expected.text(file);
    if (c.expected.wholeLineOnce) {
        EXPECT_EQ(linesEqual(lines, expected), 1) << "said once, however often it is read\n"
                                                  << ::testing::PrintToString(lines);
    } else {
        EXPECT_GE(linesHolding(lines, expected), 1) << ::testing::PrintToString(lines);
    }
    EXPECT_GT(loadedSatellites(lines).value_or(0), 0) << "the shipped satellites are shown";
    EXPECT_EQ(linesEqual(lines, forged), 0) << "a setting never forges a line";
    for (const auto& [path, type] : before) {
        std::error_code ec;
        EXPECT_EQ(fs::symlink_status(path, ec).type(), type) << path << " is kept as it was";
    }
    // A screenshot run ended this early rarely reaches its ready signal; a marker it made anyway goes.
    if (c.screenshot) fs::remove(marker);
    if (markerKept) fs::rename(keptMarker, marker);
}

std::string caseNameOf(const ::testing::TestParamInfo<HostileFile>& info) { return caseName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(
    , SettingsFileProgram,
    ::testing::Values(
        HostileFile{"deeply nested groups", speedFile,
                    [](const fs::path& f) { write(f, "{\"EnabledGroups\": " + nested(150000) + "}"); },
                    notReadable("nested too deeply")},
        HostileFile{"deeply nested speed", speedFile,
                    [](const fs::path& f) { write(f, "{\"TimeWarp\": " + nested(150000) + "}"); },
                    notReadable("nested too deeply")},
        HostileFile{"deeply nested address", standardFile,
                    [](const fs::path& f) { write(f, "{\"elementSetServiceAddress\": " + nested(150000) + "}"); },
                    notReadable("nested too deeply")},
        HostileFile{"a pipe", speedFile, [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                    notReadable("not a regular file")},
        HostileFile{"a link to a device", speedFile, [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
                    notReadable("not a regular file")},
        HostileFile{"over a mebibyte", speedFile,
                    [](const fs::path& f) {
                        write(f, "{\"TimeWarp\": 10, \"pad\": \"" + std::string(3 << 20, 'x') + "\"}");
                    },
                    notReadable("too large")},
        // Each view reads its settings file at setup and at its start.
        HostileFile{"not JSON read by two views", speedFile, [](const fs::path& f) { write(f, "{\"TimeWarp\": 2,"); },
                    notReadable("not JSON"), twoViews},
        HostileFile{"a speed file without read permission", speedFile,
                    [](const fs::path& f) {
                        write(f, R"({"TimeWarp": 2})");
                        fs::permissions(f, fs::perms::none);
                    },
                    notReadable("cannot be read"), twoViews, true},
        HostileFile{"a standard file without read permission", standardFile,
                    [](const fs::path& f) {
                        write(f, std::string("{") + offlineAddresses + "}");
                        fs::permissions(f, fs::perms::none);
                    },
                    notReadable("cannot be read"), twoViews, true},
        HostileFile{"a speed that is 0 as a float", speedFile,
                    [](const fs::path& f) { write(f, R"({"TimeWarp": 1e-300})"); },
                    holding("ZeltoScreensaver: stored TimeWarp is not a usable speed, using default")},
        HostileFile{"a line end in an address", standardFile,
                    [](const fs::path& f) {
                        write(f, "{\"elementSetServiceAddress\": \"http://127.0.0.1:9/x\\r\\n" + forged +
                                     "\", \"productServiceAddress\": \"http://127.0.0.1:9\"}");
                    },
                    holding("127.0.0.1:9/x\\r\\n" + forged)}),
    caseNameOf);

// Screenshot runs remove the program's one fixed ready marker: "ReadyMarker"
// in their names gives them ctest's lock on it.
INSTANTIATE_TEST_SUITE_P(
    ReadyMarker, SettingsFileProgram,
    ::testing::Values(
        HostileFile{"a line end in a setting", standardFile,
                    [](const fs::path& f) {
                        write(f, std::string("{") + offlineAddresses +
                                     R"(, "screenshotMode": true, "screenshotFollow": "iss\r\n)" + forged + "\"}");
                    },
                    holding("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 time=live "
                            "follow=iss\\r\\n" +
                            forged),
                    {}, false, true},
        HostileFile{"a pinned instant in year 1", standardFile,
                    [](const fs::path& f) {
                        write(f, std::string("{") + offlineAddresses +
                                     R"(, "screenshotMode": true, "screenshotTime": -62135596800})");
                    },
                    holding("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 time=live "
                            "follow=none"),
                    {}, false, true}),
    caseNameOf);

// ---- Stored "EnabledGroups" that name no group -----------------------------

const std::string passedOver = "ZeltoScreensaver: stored EnabledGroups names no group in ";
const std::size_t hugeNameBytes = platform::settingsFileMaxBytes - 64;  // the largest a settings file holds

struct StoredGroups {
    std::string name;
    std::string stored;                    // the JSON value stored under EnabledGroups
    std::optional<std::string> named;      // what the one line names; none: no such line
    std::optional<std::string> reference;  // EnabledGroups of a run that loads the same; none: nothing stored
};

void PrintTo(const StoredGroups& c, std::ostream* out) { *out << c.name; }

void storeGroups(const fs::path& home, const std::optional<std::string>& groups) {
    if (groups) write(home / "config" / speedFile, "{\"EnabledGroups\": " + *groups + "}");
}

class StoredEnabledGroups : public ::testing::TestWithParam<StoredGroups> {};

// Two views, so the stored groups are read twice in the run.
TEST_P(StoredEnabledGroups, AreNamedOnceAndTheRulesChooseWhatLoads) {
    const StoredGroups& c = GetParam();
    const testsupport::TempDir home("zelto-groups");
    testsupport::prepareOfflineHome(home.path());
    storeGroups(home.path(), c.stored);
    std::vector<std::string> awaited{previewStarted};
    if (c.named) awaited.push_back(passedOver);
    const auto lines = runUntil(home.path(), awaited, twoViews);

    EXPECT_EQ(linesStartingWith(lines, passedOver),
              c.named ? std::vector<std::string>{passedOver + *c.named} : std::vector<std::string>{});
    for (const auto& line : lines) EXPECT_LT(line.size(), 1024u) << "a bounded line: " << line.substr(0, 200);

    const testsupport::TempDir other("zelto-groups-reference");
    testsupport::prepareOfflineHome(other.path());
    storeGroups(other.path(), c.reference);
    const auto reference = loadedSatellites(runUntil(other.path(), {previewStarted}, twoViews));
    ASSERT_GT(reference.value_or(0), 0);
    EXPECT_EQ(loadedSatellites(lines), reference)
        << "loads as a run storing " << c.reference.value_or("nothing") << "\n"
        << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(
    , StoredEnabledGroups,
    ::testing::Values(
        // An element that is no text: all groups, whatever else is named.
        StoredGroups{"numbers an object null and an unknown name among group names",
                     R"(["starlink", 7, -2.5, {"group": "iss"}, null, "nosuchgroup", "active"])",
                     R"(7, -2.5, {"group":"iss"}, null, "nosuchgroup"; all groups are shown)", std::nullopt},
        StoredGroups{"unknown names among group names", R"(["starlink", "nosuchgroup", "active", "Starlink", ""])",
                     R"("nosuchgroup", "Starlink", "")", R"(["starlink", "active"])"},
        StoredGroups{"only unknown names", R"(["nosuchgroup", "ISS"])",
                     R"("nosuchgroup", "ISS"; all groups are shown)", std::nullopt},
        StoredGroups{"a text instead of a list", R"("active")", std::nullopt, std::nullopt},
        StoredGroups{"an empty list", "[]", std::nullopt, std::nullopt},
        // Each value is named in its first 48 bytes, so that a long one hides
        // none behind it. A settings file holds at most a mebibyte: the
        // largest name it can hold.
        StoredGroups{"a group name filling the settings file",
                     "[\"active\", \"" + std::string(hugeNameBytes, 'x') + "\", 7]",
                     "\"" + std::string(47, 'x') + "\u2026(" + std::to_string(hugeNameBytes + 2) +
                         " bytes), 7; all groups are shown",
                     std::nullopt},
        StoredGroups{"more unknown names than a line names",
                     R"(["active", "a", "b", "c", "d", "e", "f", "g", "h"])",
                     R"("a", "b", "c", "d", "e", "f" and 2 more)", R"(["active"])"},
        // A larger one makes the file too large to read: all groups, nothing named.
        StoredGroups{"a group name of 10 MiB", "[\"active\", \"" + std::string(10 << 20, 'x') + "\"]",
                     std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<StoredGroups>& info) { return caseName(info.param.name); });

} // namespace
