// The zelto-saver program end to end: headless runs, several views, and a
// run on a window of a virtual X server. No test reaches the network: the
// element-set and product services point at a closed local port.
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"
#include "ZeltoData/ZeltoDataManager.hpp"
#include "ZeltoScreensaver/ConfigureSheet.hpp"
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "Bundle/Bundle.hpp"
#include "Saver/Defaults.hpp"
#include "Saver/Host.hpp"
#include "Saver/StopSignals.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "TestSupport/X11Windows.hpp"


namespace {

using testsupport::timeScale;

// A run that writes stills lasts a count of frames, at most 60 a second,
// not of seconds: a loaded machine shows the first picture late, and the
// stills of a run of fixed seconds could all fall before it.
std::string framesFor(double seconds) { return std::to_string(static_cast<int>(std::ceil(seconds * 60))); }

namespace fs = std::filesystem;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Image readPNG(const fs::path& path) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (data == nullptr) return image;
    image.rgb.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 3);
    stbi_image_free(data);
    return image;
}

// The configured clear colour as 8-bit components.
std::array<int, 3> clearColor() {
    const auto c = zelto::SatelliteClassification::shared().mtlClearColor();
    return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
}

bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance = 2) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The clear colour shows in a corner. Stars, the Sun and its flare may
// cover any one corner, never all four.
bool clearInACorner(const Image& image) {
    if (image.rgb.empty()) return false;
    const int w = image.width - 1, h = image.height - 1;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{0, h}, std::pair{w, h}})
        if (near(image.at(x, y), clearColor())) return true;
    return false;
}

// Pixels clearly brighter than the background: satellites, tracks, borders.
int litPixels(const Image& image) {
    int lit = 0;
    const auto clear = clearColor();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto p = image.at(x, y);
            if (p[0] + p[1] + p[2] > clear[0] + clear[1] + clear[2] + 90) ++lit;
        }
    return lit;
}

// A screenshot of the window's top left width x height pixels; empty when
// the server refuses it (install an error handler that returns).
Image grabWindow(Display* display, ::Window window, int width, int height) {
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
    if (x == nullptr) return {};
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int px = 0; px < width; ++px) {
            const unsigned long p = XGetPixel(x, px, y);
            image.rgb.push_back((p >> 16) & 0xff);
            image.rgb.push_back((p >> 8) & 0xff);
            image.rgb.push_back(p & 0xff);
        }
    XDestroyImage(x);
    return image;
}

// Screenshots of the window until the satellites are on it (at most a
// minute); the last one.
Image awaitSatellites(Display* display, ::Window window, int width, int height) {
    Image shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(60 * timeScale());
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shot = grabWindow(display, window, width, height);
        if (!shot.rgb.empty() && clearInACorner(shot) && litPixels(shot) > 100) break;
    }
    return shot;
}

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> saverLines(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const auto& l : lines)
        if (l.rfind("ZeltoScreensaver: ", 0) == 0) result.push_back(l);
    return result;
}

// Whether `expected` occurs in `lines` in this order (other lines may come
// between); an expected line ending in "*" matches by prefix.
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const auto& line : lines) {
        if (next == expected.size()) break;
        const auto& want = expected[next];
        const bool match = !want.empty() && want.back() == '*' ? line.rfind(want.substr(0, want.size() - 1), 0) == 0
                                                               : line == want;
        if (match) ++next;
    }
    return next == expected.size();
}

class SaverProgram : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::prepareOfflineHome(dir.path());
    }

    // Starts the program with its output in output.txt.
    pid_t spawn(const std::vector<std::string>& arguments, const std::string& display = {},
                const std::string& program = ZELTO_SAVER_PROGRAM) {
        std::vector<std::string> extra;
        if (!display.empty()) extra.push_back("DISPLAY=" + display);
        return testsupport::spawnProgram(program, arguments, testsupport::childEnvironment(dir.path(), extra), output());
    }

    // The exit status, or -1 when the program had to be killed after
    // `seconds` (as this build runs them); `ended`: when it ended itself.
    static int wait(pid_t pid, double seconds, std::chrono::steady_clock::time_point* ended = nullptr) {
        return testsupport::waitForExit(pid, seconds * timeScale(), nullptr, ended);
    }

    fs::path output() const { return dir.path() / "output.txt"; }
    fs::path stills() const { return dir.path() / "stills"; }

    std::vector<fs::path> stillFiles(const std::string& prefix) const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(stills(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    testsupport::TempDir dir{"zelto-saver"};
};

std::size_t shippedDistinctNoradNumbers() {
    const auto path = fs::path(ZELTO_SAVER_PROGRAM).parent_path() / "Resources" / "ZeltoData" / "prebaked-active.tle";
    std::set<int64_t> numbers;
    for (const auto& e : zelto::TLEParser::parse(testsupport::readFile(path))) numbers.insert(e.noradID);
    return numbers.size();
}

TEST_F(SaverProgram, HeadlessOfflineRunSeedsFromTheShippedSetAndDrawsTheSatellites) {
    const pid_t pid = spawn({"--headless", "--size", "240x160", "--frames", framesFor(7), "--stills",
                             stills().string(), "--still-interval", "1"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 120), 0);

    const auto shipped = shippedDistinctNoradNumbers();
    ASSERT_GT(shipped, 1000u);
    const auto lines = saverLines(readLines(output()));
    const std::string loaded = "ZeltoScreensaver: Phase 1 loaded " + std::to_string(shipped) + " satellites from local DB";
    EXPECT_TRUE(inOrder(lines, {
                                   "ZeltoScreensaver: ScreensaverViewModel initialized (*",
                                   "ZeltoScreensaver: setup complete (isPreview=0, Metal OK)",
                                   "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
                                   "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
                                   loaded,
                                   "ZeltoScreensaver: Phase 2 sync failed (cached data OK): *",
                                   "ZeltoScreensaver: stopAnimation()",
                                   "ZeltoScreensaver: ScreensaverViewModel.stop() called",
                               }))
        << ::testing::PrintToString(lines);

    zelto::SatelliteDatabase catalogue(dir.path() / "data" / "ZeltoData" / "satellites.sqlite");
    EXPECT_EQ(catalogue.count(), static_cast<int64_t>(shipped));

    const auto files = stillFiles("still-");
    ASSERT_GE(files.size(), 4u);
    const Image early = readPNG(files[files.size() - 3]);
    const Image last = readPNG(files.back());
    ASSERT_EQ(last.width, 240);
    ASSERT_EQ(last.height, 160);
    EXPECT_NE(early.rgb, last.rgb) << "the picture moves";
    EXPECT_TRUE(clearInACorner(last));
    EXPECT_GT(litPixels(last), 100) << "satellites drawn";
}

TEST_F(SaverProgram, WithoutShadersOnlyTheBuildLineIsShown) {
    // A copy of the program whose renderer resources folder is empty.
    const auto bin = dir.path() / "bin";
    fs::create_directories(bin / "Resources" / "ZeltoViz");
    fs::copy_file(ZELTO_SAVER_PROGRAM, bin / "zelto-saver");
    const pid_t pid = spawn({"--headless", "--size", "480x100", "--frames", "20", "--stills", stills().string()}, {},
                            (bin / "zelto-saver").string());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 60), 0);
    const auto lines = saverLines(readLines(output()));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ZeltoScreensaver: MetalRenderer init failed (shader loading?)",
                         "ZeltoScreensaver: ScreensaverViewModel init failed (Metal unavailable?), showing fallback",
                         "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=0",
                         "ZeltoScreensaver: stopAnimation()",
                     }));
    const auto files = stillFiles("still-");
    ASSERT_FALSE(files.empty());
    const Image still = readPNG(files.back());
    ASSERT_EQ(still.width, 480);
    EXPECT_EQ(still.at(0, 0), (std::array<int, 3>{0, 0, 0}));
    int lit = 0;
    for (int x = 0; x < 480; ++x)
        if (still.at(x, 50)[0] > 60) ++lit;
    EXPECT_GT(lit, 10) << "the build line in the middle";
}

TEST_F(SaverProgram, SecondFullScreenViewStopsTheFirstAndThePreviewKeepsRunning) {
    const pid_t pid = spawn({"--headless", "--size", "200x120", "--views", "full,full,preview", "--frames",
                             framesFor(9), "--stills", stills().string(), "--still-interval", "1"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 180), 0);
    const auto lines = saverLines(readLines(output()));
    EXPECT_TRUE(inOrder(lines, {
                                   "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
                                   "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
                                   "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
                                   "ZeltoScreensaver: stopAnimation()",
                                   "ZeltoScreensaver: ScreensaverViewModel.stop() called",
                                   "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
                                   "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=1 hasVM=1",
                                   "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
                               }))
        << ::testing::PrintToString(lines);
    // One stop by the rule, then the two running views at the end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZeltoScreensaver: stopAnimation()"), 3);

    // The first view never drew; the second and the preview move.
    EXPECT_TRUE(stillFiles("view1-").empty());
    for (const char* prefix : {"view2-", "view3-"}) {
        const auto files = stillFiles(prefix);
        ASSERT_GE(files.size(), 2u) << prefix;
        EXPECT_NE(readPNG(files.front()).rgb, readPNG(files.back()).rgb) << prefix;
    }
    EXPECT_EQ(readPNG(stillFiles("view3-").back()).width, 50);
}

TEST_F(SaverProgram, DrawsIntoAGivenWindowUnderXvfbAndEndsOnSigterm) {
    testsupport::Xvfb xvfb("640x480x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);

    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
    const pid_t pid = spawn({"-window-id", id}, xvfb.display());
    ASSERT_GT(pid, 0);

    const Image shot = awaitSatellites(display, window, 320, 240);
    EXPECT_TRUE(clearInACorner(shot));
    EXPECT_GT(litPixels(shot), 100);
    // Once the load phases are over, the run loop answers a stop in a frame or two.
    EXPECT_TRUE(testsupport::waitForOutput(pid, output(), "ZeltoScreensaver: Phase 2 ", 60 * timeScale()));

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    std::chrono::steady_clock::time_point ended;
    EXPECT_EQ(wait(pid, 10, &ended), 0);
    // At once: well before the daemon would give up on it (the instrumented
    // build's exit-time leak scan stretches this).
    const auto toEnd = ended - signalled;
    EXPECT_LT(toEnd, std::chrono::duration<double>(3 * timeScale()));
    // The views are stopped, unless the machine kept the run loop busy past
    // the grace the process gives it: then it ended all the same.
    const auto lines = saverLines(readLines(output()));
    if (toEnd < platform::saver::signals::stopGrace) {
        EXPECT_TRUE(inOrder(lines, {"ZeltoScreensaver: setup complete (isPreview=0, Metal OK)",
                                    "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
                                    "ZeltoScreensaver: stopAnimation()",
                                    "ZeltoScreensaver: ScreensaverViewModel.stop() called"}))
            << ::testing::PrintToString(lines);
    }
    XCloseDisplay(display);
}

// The share of the picture's pixels that have its commonest colour.
double commonestColourShare(const Image& image) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    std::size_t most = 0;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const auto colour = std::uint32_t{image.rgb[i]} << 16 | std::uint32_t{image.rgb[i + 1]} << 8 | image.rgb[i + 2];
        most = std::max(most, ++counts[colour]);
    }
    return image.rgb.empty() ? 1.0 : double(most) / double(image.rgb.size() / 3);
}

// The share of the picture's pixels that are black (a frame of the saver has none).
double blackShare(const Image& image) {
    std::size_t black = 0;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        if (image.rgb[i] == 0 && image.rgb[i + 1] == 0 && image.rgb[i + 2] == 0) ++black;
    return image.rgb.empty() ? 1.0 : double(black) / double(image.rgb.size() / 3);
}

// A window of its own keeps its picture while it is resized: the server
// does not clear it to its black background before the next frame at the
// new size replaces it (the window manager or the user resizing it).
TEST_F(SaverProgram, OwnWindowKeepsItsPictureWhileResized) {
    testsupport::Xvfb xvfb("800x600x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    // A window that goes away mid-grab fails the test instead of ending it.
    const auto previousHandler = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    struct Cleanup {
        Display* display;
        XErrorHandler handler;
        pid_t pid = -1;
        ~Cleanup() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            XCloseDisplay(display);
            XSetErrorHandler(handler);
        }
    } cleanup{display, previousHandler};

    cleanup.pid = spawn({"-window", "--size", "400x300"}, xvfb.display());
    ASSERT_GT(cleanup.pid, 0);
    const ::Window window = testsupport::awaitTopLevelWindow(display, "Zelto", 30 * timeScale());
    ASSERT_NE(window, 0u) << "no window named Zelto";
    const Image first = awaitSatellites(display, window, 400, 300);
    ASSERT_GT(litPixels(first), 100) << "satellites drawn";
    ASSERT_LT(commonestColourShare(first), 0.99);

    // Shrinking and growing; grabs as fast as they come for a while after
    // each, five at least however slowly a loaded machine takes them. A
    // picture is mostly background but never 99 % one colour; a window the
    // server cleared is all black until the next frame.
    const auto watch = std::chrono::duration<double>(0.3 * timeScale());
    constexpr int leastGrabs = 5;
    for (const auto& [width, height] : {std::pair{240, 180}, std::pair{400, 300}, std::pair{200, 150},
                                       std::pair{400, 300}, std::pair{320, 200}, std::pair{400, 300}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        const auto resized = std::chrono::steady_clock::now();
        int grabs = 0;
        double worst = 0;
        Image last;
        while (std::chrono::steady_clock::now() - resized < watch || grabs < leastGrabs) {
            Image shot = grabWindow(display, window, width, height);
            ASSERT_FALSE(shot.rgb.empty()) << "the window at " << size << " can be grabbed";
            ++grabs;
            worst = std::max(worst, commonestColourShare(shot));
            last = std::move(shot);
        }
        EXPECT_LT(worst, 0.99) << "one of " << grabs << " grabs at " << size << " was (almost) one colour";
        // The frames that follow fill the window: no black is left where it
        // grew (a busy machine may take a while to draw the first).
        const auto settled = std::chrono::steady_clock::now() + std::chrono::duration<double>(30 * timeScale());
        while (blackShare(last) >= 0.01 && std::chrono::steady_clock::now() < settled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            last = grabWindow(display, window, width, height);
        }
        EXPECT_LT(blackShare(last), 0.01) << "frames at " << size << " follow";
    }

    ::kill(cleanup.pid, SIGTERM);
    EXPECT_EQ(wait(cleanup.pid, 10), 0);
    cleanup.pid = -1;
}

} // namespace

namespace {

// The installed bundle survives runs from the build tree; run itself, it
// removes an older copy unless the daemon's settings still start that one.
TEST_F(SaverProgram, InstalledBundleOutlivesBuildTreeRunsAndRemovesOnlyUnusedOlderCopies) {
    const auto savers = dir.path() / "data" / "screensavers";
    const std::string identifier = R"({"CFBundleIdentifier": "net.quillfen.zelto2026.screensaver"})";
    // Older copies under other folder names, with our identifier; the
    // daemon's settings start the second one, through the home folder.
    for (const char* old : {"ZeltoOld.saver", "ZeltoListed.saver"}) {
        fs::create_directories(savers / old);
        std::ofstream(savers / old / "Info.json") << identifier;
    }
    std::ofstream(dir.path() / ".xscreensaver")
        << "programs:\t\t\t\t\t\t\\\n"
           "  \"Zelto\"  ~/data/screensavers/ZeltoListed.saver/zelto-saver --root  \\n\\\n\n";

    const std::string prefix = savers.string();
    const pid_t install = spawn({"--install", ZELTO_BUILD_DIR, "--prefix", prefix}, {}, ZELTO_CMAKE_COMMAND);
    ASSERT_GT(install, 0);
    ASSERT_EQ(wait(install, 300), 0);

    const auto bundle = savers / "Zelto.saver";
    const auto bundleIsWhole = [&] {
        std::ifstream info(bundle / "Info.json");
        std::stringstream text;
        text << info.rdbuf();
        EXPECT_NE(text.str().find("\"net.quillfen.zelto2026.screensaver\""), std::string::npos);
        EXPECT_NE(text.str().find("\"CFBundleExecutable\": \"zelto-saver\""), std::string::npos);
        EXPECT_TRUE(fs::exists(bundle / "zelto-saver"));
        EXPECT_TRUE(fs::exists(bundle / "Resources" / "ZeltoViz" / "SatelliteShaders.glsl"));
        EXPECT_TRUE(fs::exists(bundle / "Resources" / "ZeltoData" / "prebaked-active.tle"));
        EXPECT_TRUE(fs::exists(bundle / "xscreensaver" / "zelto-saver.xml"));
    };
    bundleIsWhole();

    // From the build tree, headless and the settings window alike.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--headless", "--size", "64x48", "--seconds", "1"},
          std::vector<std::string>{"--configure"}}) {
        const pid_t pid = spawn(arguments);
        ASSERT_GT(pid, 0);
        wait(pid, 60);  // the settings window fails without a display: the cleanup has run by then
        const auto lines = saverLines(readLines(output()));
        EXPECT_TRUE(inOrder(lines, {"ZeltoScreensaver: setup complete (isPreview=*"})) << ::testing::PrintToString(lines);
        EXPECT_FALSE(inOrder(lines, {"ZeltoScreensaver: removed stale bundle*"})) << ::testing::PrintToString(lines);
        bundleIsWhole();
        EXPECT_TRUE(fs::exists(savers / "ZeltoOld.saver" / "Info.json"));
        EXPECT_TRUE(fs::exists(savers / "ZeltoListed.saver" / "Info.json"));
    }

    const pid_t pid = spawn({"--headless", "--size", "64x48", "--seconds", "1"}, {}, (bundle / "zelto-saver").string());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 60), 0);
    const auto lines = saverLines(readLines(output()));
    EXPECT_TRUE(inOrder(lines, {"ZeltoScreensaver: removed stale bundle 'ZeltoOld.saver' (same bundle ID)",
                                "ZeltoScreensaver: setup complete (isPreview=0, Metal OK)",
                                "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1"}))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(inOrder(lines, {"ZeltoScreensaver: removed stale bundle 'ZeltoListed.saver'*"}));
    EXPECT_FALSE(fs::exists(savers / "ZeltoOld.saver"));
    EXPECT_TRUE(fs::exists(savers / "ZeltoListed.saver" / "Info.json"));
    bundleIsWhole();
}

} // namespace

namespace {

// The program's standard output (standard error dropped) and exit status.
std::pair<std::string, int> runForOutput(const std::string& arguments) {
    const std::string command = std::string(ZELTO_SAVER_PROGRAM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    std::string text;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -2};
}

TEST_F(SaverProgram, HelpPrintsTheUsageAndAnUnusableLineIsRefused) {
    for (const char* ask : {"--help", "-h", "-window --help"}) {
        const auto [text, status] = runForOutput(ask);
        EXPECT_EQ(status, 0) << ask;
        EXPECT_EQ(text.rfind("usage: zelto-saver ", 0), 0u) << ask << ": " << text;
        EXPECT_NE(text.find("zelto-saver --configure"), std::string::npos) << ask;
    }
    const auto [text, status] = runForOutput("--bogus");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(text, "") << "the refusal goes to standard error";
    // Status 2, the reason first, then the usage.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{"--bogus"}, "zelto-saver: unknown option --bogus"},
        {{"--headless", "--size", "4294967297x4294967297"},
         "zelto-saver: --size \"4294967297x4294967297\": needs WIDTHxHEIGHT, each a whole number from 1 to 16384"},
    };
    for (const auto& [arguments, reason] : refusals) {
        const pid_t pid = spawn(arguments);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait(pid, 30), 2) << reason;
        const auto lines = readLines(output());
        ASSERT_GE(lines.size(), 2u) << reason;
        EXPECT_EQ(lines.front(), reason);
        EXPECT_EQ(lines.at(1).rfind("usage: zelto-saver ", 0), 0u);
    }
}

// A file of the program's as the help writes it: "${VARIABLE:-~/fallback}"
// and the path below it, found by asking `locate` with the variable set and
// with only a home folder.
std::pair<std::string, std::string> helpPath(const std::string& variable, const std::function<fs::path()>& locate) {
    const testsupport::TempDir root("zelto-help");
    fs::path set, fallback;
    {
        testsupport::ScopedEnvironment value(variable, (root.path() / "x").string());
        testsupport::ScopedEnvironment home("HOME", (root.path() / "home").string());
        set = locate().lexically_relative(root.path() / "x");
    }
    {
        testsupport::ScopedEnvironment value(variable, "");
        testsupport::ScopedEnvironment home("HOME", (root.path() / "home").string());
        fallback = locate().lexically_relative(root.path() / "home");
    }
    std::string folder = fallback.string();
    EXPECT_TRUE(folder.ends_with("/" + set.string())) << folder;
    folder.resize(folder.size() - set.string().size() - 1);
    return {"${" + variable + ":-~/" + folder + "}", set.string()};
}

// The lines under a heading line that are indented deeper than it.
std::string paragraphUnder(const std::vector<std::string>& lines, const std::string& heading) {
    const auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) return {};
    const auto indent = heading.find_first_not_of(' ');
    std::string text;
    for (auto it = at + 1; it != lines.end() && it->find_first_not_of(' ') > indent; ++it) text += *it + "\n";
    return text;
}

// --help explains each option the parser takes, each on a line of its own,
// and says where the settings live: both files with their keys, the
// catalogue, and the keys typed in a window.
TEST_F(SaverProgram, HelpExplainsEveryOptionAndWhereTheSettingsLive) {
    namespace host = platform::saver::host;
    const auto [text, status] = runForOutput("--help");
    ASSERT_EQ(status, 0);
    const std::vector<std::string> lines = testsupport::linesOf(text);

    // "  --size WxH          size of ...": the names, a value's placeholder, the explanation.
    const auto single = [](std::string name) { return name.rfind("--", 0) == 0 ? name.substr(1) : name; };
    static const std::regex optionLine(R"(^  (-[-a-z]+(?: [A-Za-z]+)?(?:, -[-a-z]+(?: [A-Za-z]+)?)*) {2,}(\S.*)$)");
    std::map<std::string, bool> documented;  // option (one dash) -> whether it shows a value
    for (const auto& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, optionLine)) continue;
        EXPECT_GE(std::count(match[2].first, match[2].second, ' '), 2) << "an explanation of some words: " << line;
        const std::string names = match[1];
        for (std::size_t start = 0; start < names.size();) {
            const auto comma = std::min(names.find(", ", start), names.size());
            const std::string item = names.substr(start, comma - start);
            const auto space = item.find(' ');
            EXPECT_TRUE(documented.emplace(single(item.substr(0, space)), space != std::string::npos).second)
                << "explained once: " << item;
            start = comma + 2;
        }
    }
    // Every option the parser takes, with a value where it needs one.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"-root", ""},        {"-window", ""},          {"-window-id", "0x1234"}, {"--headless", ""},
        {"-display", ":5"},   {"--size", "320x200"},    {"--seconds", "2"},       {"--frames", "3"},
        {"--stills", "/tmp"}, {"--still-interval", "1"}, {"--views", "full"},     {"--configure", ""},
        {"--help", ""},       {"-h", ""},
    };
    std::set<std::string> taken;
    for (const auto& [name, value] : options) {
        std::vector<std::string> arguments{name};
        if (!value.empty()) arguments.push_back(value);
        const auto parsed = host::parseArguments(arguments, {});
        EXPECT_TRUE(std::holds_alternative<host::Options>(parsed)) << name << " is an option";
        if (!value.empty()) {
            EXPECT_TRUE(std::holds_alternative<std::string>(host::parseArguments({name}, {}))) << name << " needs a value";
        }
        taken.insert(single(name));
        const auto it = documented.find(single(name));
        if (it == documented.end()) {
            ADD_FAILURE() << name << " is explained\n" << text;
            continue;
        }
        EXPECT_EQ(it->second, !value.empty()) << name << ": the usage shows a value exactly when one is needed";
    }
    for (const auto& [name, value] : documented) EXPECT_TRUE(taken.contains(name)) << name << " is no option";

    // Both settings files, each with the keys the program reads from it.
    using zelto::ZeltoScreenSaverView;
    const auto [moduleFolder, moduleFile] = helpPath("XDG_CONFIG_HOME", [] {
        return platform::saver::Defaults::forModule(ZeltoScreenSaverView::bundleIdentifier)->path();
    });
    const auto [standardFolder, standardFile] =
        helpPath("XDG_CONFIG_HOME", [] { return platform::saver::Defaults::standard()->path(); });
    EXPECT_EQ(moduleFolder, standardFolder);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Settings live in " + moduleFolder + ":"), lines.end()) << text;
    namespace keys = zelto::configuresheet;
    const std::map<std::string, std::vector<std::string>> files = {
        {moduleFile, {std::string(keys::timeWarpKey), std::string(keys::enabledGroupsKey), std::string(keys::debugKey)}},
        {standardFile,
         {"elementSetServiceAddress", "productServiceAddress", "screenshotMode", "screenshotDist", "screenshotAz",
          "screenshotEl", "screenshotTime", "screenshotFollow"}},
    };
    for (const auto& [file, fileKeys] : files) {
        const std::string paragraph = paragraphUnder(lines, "  " + file);
        EXPECT_FALSE(paragraph.empty()) << file << " has a paragraph\n" << text;
        for (const auto& key : fileKeys)
            EXPECT_TRUE(std::regex_search(paragraph, std::regex("\\b" + key + "\\b"))) << key << " under " << file;
    }
    // The catalogue, and the keys a window of its own takes.
    const auto [dataFolder, catalogue] = helpPath("XDG_DATA_HOME", [] {
        return *zelto::ZeltoDataManager::dataDirectory() / zelto::ZeltoDataManager::catalogueFileName;
    });
    EXPECT_NE(text.find(dataFolder + "/" + catalogue), std::string::npos) << dataFolder << "/" << catalogue;
    EXPECT_NE(text.find("\"d\" twice"), std::string::npos);
    EXPECT_NE(text.find("\"c\" copies"), std::string::npos);

    // What the keys take: the speed's unit and range, every group name, the
    // screenshot keys' units; and what --views makes.
    const std::string moduleKeys = paragraphUnder(lines, "  " + moduleFile);
    const std::string standardKeys = paragraphUnder(lines, "  " + standardFile);
    char fastest[32];
    std::snprintf(fastest, sizeof fastest, "%g", ZeltoScreenSaverView::maxTimeWarp);
    EXPECT_TRUE(std::regex_search(moduleKeys, std::regex("TimeWarp: .*times real time.*up to " + std::string(fastest))))
        << moduleKeys;
    const auto groupsFrom = moduleKeys.find("EnabledGroups:");
    ASSERT_NE(groupsFrom, std::string::npos) << moduleKeys;
    const std::string groupNames = moduleKeys.substr(groupsFrom, moduleKeys.find(keys::debugKey) - groupsFrom);
    for (const auto& group : zelto::SatelliteGroupDefinition::allCases())
        EXPECT_TRUE(std::regex_search(groupNames, std::regex("\\b" + std::string(group.rawValue()) + "\\b")))
            << group.rawValue() << " in " << groupNames;
    // The ranges are bounds the reader takes back (see the screenshot settings' own tests).
    for (const auto& [key, unit] : std::vector<std::pair<std::string, std::string>>{
             {"screenshotDist", "Earth radii"},
             {"screenshotAz", "radians, -1000 to 1000 "},
             {"screenshotEl", "radians, -1\\.5707964 to 1\\.5707964 "},
             {"screenshotTime", "seconds since 1970-01-01"}})
        EXPECT_TRUE(std::regex_search(standardKeys, std::regex(key + ": [^\n]*" + unit))) << key << " says " << unit;
    EXPECT_NE(text.find("a preview is a quarter of --size"), std::string::npos);
    EXPECT_NE(text.find("viewN-still-NNNN.png"), std::string::npos);
}

} // namespace
