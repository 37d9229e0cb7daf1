// The zelto-viewer program's command line, run as a program without a
// display: what --help tells, and how a line it cannot use is refused.
#include "ZeltoViz/TileCache.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::timeScale;

class ViewerProgram : public ::testing::Test {
protected:
    testsupport::ProgramRun run(const std::vector<std::string>& arguments) {
        const auto environment = testsupport::childEnvironment(home.path(), {"XDG_CACHE_HOME=" + cache().string()});
        return testsupport::runToEnd(ZELTO_VIEWER_PROGRAM, arguments, environment, home.path(), 60 * timeScale());
    }
    std::filesystem::path cache() const { return home.path() / "cache"; }

    testsupport::TempDir home{"zelto-viewer"};
};

using testsupport::linesOf;

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --help, wherever it stands after what reads, prints the whole help on
// standard output and ends with status 0: each option, the address asked of
// the tile host with an example, where tiles are kept, the mouse and the end.
TEST_F(ViewerProgram, HelpTellsTheOptionsTheTileAddressTheMouseAndTheEnd) {
    using zelto::TileCache;
    const std::string host(TileCache::defaultServiceBase);
    const auto& camera = zelto::SatelliteClassification::shared().cameraConfig;
    char eyeStays[96];
    std::snprintf(eyeStays, sizeof eyeStays, "The eye stays %g to %g Earth radii from the Earth's centre.",
                  camera.minDistance, camera.maxDistance);
    for (const std::vector<std::string>& ask :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-help"}, {"--size", "320x200", "--help", "--bogus"}}) {
        const std::string line = ::testing::PrintToString(ask);
        const auto result = run(ask);
        EXPECT_EQ(result.status, 0) << line;
        EXPECT_EQ(result.err, "") << line;
        const std::string& text = result.out;
        EXPECT_EQ(text.rfind("usage: zelto-viewer [--tile-host URL] [--size WIDTHxHEIGHT] [--display NAME]\n", 0), 0u)
            << line << ": " << text;
        const std::vector<std::string> lines = linesOf(text);
        for (const std::string option : {"--tile-host URL", "--size WIDTHxHEIGHT", "--display NAME", "--help, -h"}) {
            const auto explained = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.rfind("  " + option + "  ", 0) == 0;
            });
            EXPECT_NE(explained, lines.end()) << option << " has a line of its own\n" << text;
        }
        EXPECT_TRUE(holds(text, "default " + host)) << text;

        // The address: the host, the service's path, then zoom, row, column.
        EXPECT_TRUE(holds(text, "URL" + std::string(TileCache::tilePath) + "ZOOM/ROW/COLUMN")) << text;
        EXPECT_TRUE(holds(text, "row (y, counted from the north edge) before the column (x")) << text;
        const zelto::TileCoordinate example{3, 4, 2};
        EXPECT_EQ(TileCache::tileAddress(host, example),
                  "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/3/2/4");
        EXPECT_TRUE(holds(text, "zoom 3, row 2, column 4")) << text;
        EXPECT_TRUE(holds(text, "  " + TileCache::tileAddress(host, example) + "\n")) << text;
        EXPECT_TRUE(holds(text, "JPEG or PNG, 256x256 pixels of a\nWeb-Mercator tile")) << text;

        // The disk cache, as the rule and as this environment makes it.
        EXPECT_TRUE(holds(text, "${XDG_CACHE_HOME:-~/.cache}/Zelto2026/tiles\n")) << text;
        EXPECT_TRUE(holds(text, "(here " + (cache() / "Zelto2026/tiles/3/4/2.jpg").string() + " for that tile)"))
            << text;

        // The mouse, and the end.
        for (const std::string& said : std::vector<std::string>{"drag with the left or right button", "turns the globe with the pointer",
                                       "wheel up (away from you) / down", "zooms in / out", "pinch on a touchpad",
                                       "a change\n                                      of scale of 0.05 is one "
                                       "wheel step",
                                       eyeStays,
                                       "window is closed, on Ctrl-C (SIGINT) or SIGTERM", "with status 0"})
            EXPECT_TRUE(holds(text, said)) << said << "\n" << text;
    }
}

struct Refusal {
    std::vector<std::string> arguments;
    std::string reason;
};

// A line the viewer cannot use: one line on standard error saying what is
// wrong, then the usage and where to read more; nothing on standard output;
// status 2, before any display is looked for.
TEST_F(ViewerProgram, AnUnusableLineIsRefusedInOneLineWithStatus2) {
    const std::string sizeNeeds = "needs WIDTHxHEIGHT, each a whole number from 1 to 16384";
    const std::string hostNeeds = "needs an http:// or https:// address with a host";
    const std::vector<Refusal> refusals = {
        {{"--foo"}, "unknown option --foo"},
        {{"--size", "640x480", "extra"}, "unknown option extra"},
        {{"--size"}, "--size " + sizeNeeds},
        {{"--size", "12"}, "--size \"12\": " + sizeNeeds},
        {{"-size", "0x720"}, "-size \"0x720\": " + sizeNeeds},
        {{"--size", "16385x100"}, "--size \"16385x100\": " + sizeNeeds},
        {{"--tile-host"}, "--tile-host " + hostNeeds},
        {{"--tile-host", "tiles.example.org"}, "--tile-host \"tiles.example.org\": " + hostNeeds},
        {{"--tile-host", "ftp://tiles.example.org"}, "--tile-host \"ftp://tiles.example.org\": " + hostNeeds},
        {{"--display"}, "--display needs a display name"},
    };
    for (const auto& [arguments, reason] : refusals) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = linesOf(result.err);
        ASSERT_EQ(lines.size(), 3u) << result.err;
        EXPECT_EQ(lines[0], "zelto-viewer: " + reason);
        EXPECT_EQ(lines[1].rfind("usage: zelto-viewer ", 0), 0u);
        EXPECT_EQ(lines[2], "(zelto-viewer --help tells more)");
    }

    // A line it can use goes on to the display: there is none here.
    const auto accepted = run({"--tile-host", "http://127.0.0.1:9/tiles", "--size", "320x200"});
    EXPECT_EQ(accepted.status, 1);
    EXPECT_EQ(accepted.err, "zelto-viewer: cannot open the display\n");
}

} // namespace
