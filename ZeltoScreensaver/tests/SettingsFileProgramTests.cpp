// zelto-saver with settings files it did not write: each run is headless, in a
// home of its own, offline (every web service and any proxy on a closed local
// port), and must start, show the shipped satellites, end on its own clock,
// say in one log line what it did and keep every file it found.
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* offlineAddresses =
    R"("elementSetServiceAddress": "http://127.0.0.1:9", "productServiceAddress": "http://127.0.0.1:9")";
const char* const speedFile = "net.quillfen.zelto2026.screensaver.json";
const char* const standardFile = "zelto-saver.json";
const char* const marker = "/tmp/zelto-screensaver-ready";

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Every entry under the folder (links not followed) with its kind.
std::map<fs::path, fs::file_type> entries(const fs::path& folder) {
    std::map<fs::path, fs::file_type> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found[it->path()] = it->symlink_status().type();
    return found;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool lineContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
}

struct Case {
    const char* name;
    const char* file;                                // which settings file is damaged
    std::function<void(const fs::path&)> make;       // lays it out at the path
    std::function<std::string(const fs::path&)> line; // what a line the run logs must hold
    bool screenshot = false;                          // the run is a screenshot run
};

std::function<std::string(const fs::path&)> notReadable(const char* reason) {
    return [reason](const fs::path& file) {
        return "Settings: " + file.string() + " is not readable (" + reason + "), using defaults";
    };
}

std::function<std::string(const fs::path&)> holding(std::string text) {
    return [text](const fs::path&) { return text; };
}

TEST(SettingsFileProgram, HostileSettingsFilesNeverStopThePicture) {
    const std::string forged = "ZeltoScreensaver: Phase 1 loaded 999999 satellites from local DB";
    const Case cases[] = {
        {"deeply nested groups", speedFile,
         [](const fs::path& f) { write(f, "{\"EnabledGroups\": " + nested(150000) + "}"); },
         notReadable("nested too deeply")},
        {"deeply nested speed", speedFile, [](const fs::path& f) { write(f, "{\"TimeWarp\": " + nested(150000) + "}"); },
         notReadable("nested too deeply")},
        {"deeply nested address", standardFile,
         [](const fs::path& f) { write(f, "{\"elementSetServiceAddress\": " + nested(150000) + "}"); },
         notReadable("nested too deeply")},
        {"a pipe", speedFile, [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         notReadable("not a regular file")},
        {"a link to a device", speedFile, [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         notReadable("not a regular file")},
        {"over a mebibyte", speedFile,
         [](const fs::path& f) { write(f, "{\"TimeWarp\": 10, \"pad\": \"" + std::string(3 << 20, 'x') + "\"}"); },
         notReadable("too large")},
        {"a speed that is 0 as a float", speedFile, [](const fs::path& f) { write(f, R"({"TimeWarp": 1e-300})"); },
         holding("ZeltoScreensaver: stored TimeWarp is not a usable speed, using default")},
        {"a line end in a setting", standardFile,
         [&](const fs::path& f) {
             write(f, std::string("{") + offlineAddresses +
                          R"(, "screenshotMode": true, "screenshotFollow": "iss\r\n)" + forged + "\"}");
         },
         holding("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 time=live follow=iss\\r\\n" +
                 forged),
         true},
        {"a line end in an address", standardFile,
         [&](const fs::path& f) {
             write(f, "{\"elementSetServiceAddress\": \"http://127.0.0.1:9/x\\r\\n" + forged +
                          "\", \"productServiceAddress\": \"http://127.0.0.1:9\"}");
         },
         holding("127.0.0.1:9/x\\r\\n" + forged)},
        {"a pinned instant in year 1", standardFile,
         [](const fs::path& f) {
             write(f, std::string("{") + offlineAddresses + R"(, "screenshotMode": true, "screenshotTime": -62135596800})");
         },
         holding("ZeltoScreensaver: Screenshot mode enabled — dist=3.20 az=-1.00 el=0.35 time=live follow=none"), true},
    };

    const double scale = testsupport::timeScale();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A screenshot run removes the system-wide marker at its start: one this test did not make
        // (a saver run by hand left it) is set aside for the case and put back after it.
        const fs::path keptMarker = std::string(marker) + ".kept-by-settings-test";
        const bool markerKept = c.screenshot && fs::exists(fs::symlink_status(marker));
        if (markerKept) fs::rename(marker, keptMarker);
        const testsupport::TempDir home("zelto-settings");
        testsupport::prepareOfflineHome(home.path());
        const fs::path file = home.path() / "config" / c.file;
        fs::remove(file);
        ASSERT_NO_FATAL_FAILURE(c.make(file));
        const auto before = entries(home.path() / "config");

        const std::string proxy = "http://127.0.0.1:9";
        const auto output = home.path() / "output.txt";
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = testsupport::spawnProgram(
            ZELTO_SAVER_PROGRAM,
            {"--headless", "--size", "64x48", "--seconds", std::to_string(static_cast<int>(std::ceil(4 * scale)))},
            testsupport::childEnvironment(home.path(),
                                          {"http_proxy=" + proxy, "https_proxy=" + proxy, "ALL_PROXY=" + proxy},
                                          {"no_proxy=", "NO_PROXY=", "http_proxy=", "https_proxy=", "ALL_PROXY=",
                                           "HTTP_PROXY=", "HTTPS_PROXY=", "all_proxy="}),
            output);
        ASSERT_GT(pid, 0);
        // Its own clock ends it: it is never killed.
        EXPECT_EQ(testsupport::waitForExit(pid, 60 * scale), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::duration<double>(30 * scale));

        const auto lines = testsupport::readLines(output);
        EXPECT_TRUE(lineContains(lines, c.line(file))) << ::testing::PrintToString(lines);
        EXPECT_GT(testsupport::loadedSatellites(testsupport::readFile(output)).value_or(0), 0)
            << "the shipped satellites are shown";
        EXPECT_FALSE(hasLine(lines, forged)) << "a setting never forges a line";
        for (const auto& [path, type] : before) {
            std::error_code ec;
            EXPECT_EQ(fs::symlink_status(path, ec).type(), type) << path << " is kept as it was";
        }
        // A screenshot run this short never reaches its ready signal; a marker it made anyway goes.
        if (c.screenshot) fs::remove(marker);
        if (markerKept) fs::rename(keptMarker, marker);
    }
}

} // namespace
