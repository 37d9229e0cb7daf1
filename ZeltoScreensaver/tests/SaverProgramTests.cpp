// The zelto-saver program end to end: headless runs, several views, and a
// run on a window of a virtual X server. No test reaches the network: the
// element-set and product services point at a closed local port.
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "Bundle/Bundle.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace {

using testsupport::timeScale;

// Run lengths, so each run still reaches its later stills.
std::string runSeconds(double seconds) {
    return std::to_string(static_cast<int>(std::ceil(seconds * timeScale())));
}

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

    // The exit status, or -1 when the program had to be killed after `seconds`.
    static int wait(pid_t pid, double seconds) { return testsupport::waitForExit(pid, seconds); }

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
    const pid_t pid = spawn({"--headless", "--size", "240x160", "--seconds", runSeconds(7), "--stills",
                             stills().string(), "--still-interval", runSeconds(1)});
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
    const pid_t pid = spawn({"--headless", "--size", "200x120", "--views", "full,full,preview", "--seconds",
                             runSeconds(9), "--stills", stills().string(), "--still-interval", runSeconds(1)});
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

    // Screenshots of the window until the satellites are on it.
    auto grab = [&] {
        Image image;
        image.width = 320;
        image.height = 240;
        XImage* x = XGetImage(display, window, 0, 0, 320, 240, AllPlanes, ZPixmap);
        if (x == nullptr) return Image{};
        for (int y = 0; y < 240; ++y)
            for (int px = 0; px < 320; ++px) {
                const unsigned long p = XGetPixel(x, px, y);
                image.rgb.push_back((p >> 16) & 0xff);
                image.rgb.push_back((p >> 8) & 0xff);
                image.rgb.push_back(p & 0xff);
            }
        XDestroyImage(x);
        return image;
    };
    Image shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shot = grab();
        if (!shot.rgb.empty() && clearInACorner(shot) && litPixels(shot) > 100) break;
    }
    EXPECT_TRUE(clearInACorner(shot));
    EXPECT_GT(litPixels(shot), 100);

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait(pid, 10), 0);
    // At once: well before the daemon would give up on it (the instrumented
    // build's exit-time leak scan stretches this).
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::duration<double>(3 * timeScale()));
    const auto lines = saverLines(readLines(output()));
    EXPECT_TRUE(inOrder(lines, {"ZeltoScreensaver: setup complete (isPreview=0, Metal OK)",
                                "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
                                "ZeltoScreensaver: stopAnimation()",
                                "ZeltoScreensaver: ScreensaverViewModel.stop() called"}))
        << ::testing::PrintToString(lines);
    XCloseDisplay(display);
}

} // namespace

namespace {

TEST_F(SaverProgram, InstalledBundleRunsAndRemovesAnOlderCopy) {
    const auto savers = dir.path() / "data" / "screensavers";
    // An older copy under another folder name, with our identifier.
    fs::create_directories(savers / "ZeltoOld.saver");
    std::ofstream(savers / "ZeltoOld.saver" / "Info.json")
        << R"({"CFBundleIdentifier": "net.quillfen.zelto2026.screensaver"})";

    const std::string prefix = savers.string();
    const pid_t install = spawn({"--install", ZELTO_BUILD_DIR, "--prefix", prefix}, {}, ZELTO_CMAKE_COMMAND);
    ASSERT_GT(install, 0);
    ASSERT_EQ(wait(install, 300), 0);

    const auto bundle = savers / "Zelto.saver";
    EXPECT_TRUE(fs::exists(bundle / "zelto-saver"));
    EXPECT_TRUE(fs::exists(bundle / "Resources" / "ZeltoViz" / "SatelliteShaders.glsl"));
    EXPECT_TRUE(fs::exists(bundle / "Resources" / "ZeltoData" / "prebaked-active.tle"));
    EXPECT_TRUE(fs::exists(bundle / "xscreensaver" / "zelto-saver.xml"));
    std::ifstream info(bundle / "Info.json");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find("\"net.quillfen.zelto2026.screensaver\""), std::string::npos);
    EXPECT_NE(text.str().find("\"CFBundleExecutable\": \"zelto-saver\""), std::string::npos);

    const pid_t pid = spawn({"--headless", "--size", "64x48", "--seconds", "1"}, {}, (bundle / "zelto-saver").string());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 60), 0);
    const auto lines = saverLines(readLines(output()));
    EXPECT_TRUE(inOrder(lines, {"ZeltoScreensaver: removed stale bundle 'ZeltoOld.saver' (same bundle ID)",
                                "ZeltoScreensaver: setup complete (isPreview=0, Metal OK)"}))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(savers / "ZeltoOld.saver"));
    EXPECT_TRUE(fs::exists(bundle / "zelto-saver"));
}

} // namespace
