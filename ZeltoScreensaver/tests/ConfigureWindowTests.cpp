// `zelto-saver --configure` on a virtual X server: the GTK settings window
// with its size and texts (a screenshot is left in the build folder),
// Escape storing nothing and Return storing what the window shows.
#include "Saver/Defaults.hpp"
#include "Saver/Host.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "TestSupport/X11Windows.hpp"


namespace {

namespace fs = std::filesystem;
const char* settingsName = "net.quillfen.zelto2026.screensaver.json";

class ConfigureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        testsupport::prepareOfflineHome(dir.path());
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) XCloseDisplay(display);
    }

    fs::path settingsFile() const { return dir.path() / "config" / settingsName; }

    std::string programOutput() const {
        std::ifstream in(dir.path() / "output.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void storeSettings(const nlohmann::json& values) {
        auto defaults = platform::saver::Defaults::atPath(settingsFile());
        for (auto& [key, value] : values.items()) defaults->set(key, value);
        ASSERT_TRUE(defaults->synchronize());
    }

    std::string fileText() const {
        std::ifstream in(settingsFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void launch() {
        const auto env = testsupport::childEnvironment(
            dir.path(),
            {// A user locale with a decimal comma must not change what is read or stored.
             "LC_ALL=de_DE.UTF-8",
             // Sanitizer builds: the toolkit's own lifetime allocations are not leaks of ours.
             std::string("LSAN_OPTIONS=suppressions=") + ZELTO_TEST_FIXTURES_DIR + "/gtk-lsan.supp",
             "DISPLAY=" + xvfb.display()},
            {"LC_ALL=", "LC_NUMERIC=", "LSAN_OPTIONS="});
        pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM, {"--configure"}, env, dir.path() / "output.txt");
        ASSERT_GT(pid, 0);
    }

    // Starts the program and waits for its window; 0 when none came.
    Window showSettings() {
        launch();
        return pid > 0 ? findSettingsWindow(60 * testsupport::timeScale()) : 0;
    }

    // The mapped top-level window titled "Zelto Settings", waited for.
    Window findSettingsWindow(double seconds) {
        return testsupport::awaitTopLevelWindow(display, "Zelto Settings", seconds, true);
    }

    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        int luminance(int x, int y) const {
            const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        }
        // Pixels darker than the window's background in a rectangle (top-left origin).
        int darkPixels(int x, int y, int w, int h) const {
            int dark = 0;
            for (int j = y; j < y + h && j < height; ++j)
                for (int i = x; i < x + w && i < width; ++i)
                    if (luminance(i, j) < 110) ++dark;
            return dark;
        }
    };

    Picture grab(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        Picture picture;
        XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr) return picture;
        picture.width = attributes.width;
        picture.height = attributes.height;
        picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
                p[0] = (pixel >> 16) & 0xff;
                p[1] = (pixel >> 8) & 0xff;
                p[2] = pixel & 0xff;
                p[3] = 255;
            }
        XDestroyImage(image);
        return picture;
    }

    // Waits until the window has drawn its controls: some dark text on a
    // light ground (a window the toolkit has not painted yet is all black).
    Picture grabDrawn(Window window) {
        const auto drawn = [](const Picture& p) {
            const int dark = p.width > 0 ? p.darkPixels(0, 0, p.width, p.height) : 0;
            return dark > 500 && dark < p.width * p.height / 2;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(60 * testsupport::timeScale());
        Picture picture = grab(window);
        while (!drawn(picture) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            picture = grab(window);
        }
        if (!drawn(picture)) return picture;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return grab(window);
    }

    // The drawn window, also left as a picture in the build folder.
    Picture grabAndKeep(Window window, const std::string& fileName) {
        Picture picture = grabDrawn(window);
        EXPECT_TRUE(platform::saver::host::writePNG(std::string(ZELTO_BUILD_DIR) + "/" + fileName, picture.width,
                                                    picture.height, picture.rgba));
        return picture;
    }

    void press(Window window, KeySym key) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        XTestFakeMotionEvent(display, -1, attributes.x + 5, attributes.y + 5, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }

    // The program's exit status (-2: ended by a signal; -1: killed after
    // `seconds`, as this build runs them).
    int waitForExit(double seconds) {
        const int status = testsupport::waitForExit(pid, seconds * testsupport::timeScale());
        pid = -1;
        return status;
    }

    testsupport::Xvfb xvfb;
    testsupport::TempDir dir{"zelto-configure"};
    Display* display = nullptr;
    pid_t pid = -1;
};

TEST_F(ConfigureWindow, ShowsTheSettingsAndEscapeStoresNothing) {
    storeSettings({{"TimeWarp", 1000}, {"EnabledGroups", {"starlink", "gpsOperational"}}, {"other", "kept"}});
    const std::string before = fileText();
    const Window window = showSettings();
    ASSERT_NE(window, 0u) << "no settings window";
    const Picture picture = grabAndKeep(window, "configure-window.png");
    ASSERT_EQ(picture.width, 340);
    ASSERT_EQ(picture.height, 344);
    // A light window with text where the layout puts it (top-left origin):
    // the two headings, the two columns of groups, the debug box and the buttons.
    EXPECT_GT(picture.luminance(5, 5), 180);
    EXPECT_GT(picture.luminance(335, 150), 180);
    const std::vector<std::tuple<const char*, int, int, int, int>> texts = {
        {"speed heading", 20, 16, 140, 20},   {"groups heading", 20, 72, 160, 20},
        {"first column", 30, 98, 150, 132},   {"second column", 180, 98, 150, 110},
        {"debug check box", 16, 260, 308, 20}, {"Cancel", 130, 296, 90, 32},
        {"OK", 230, 296, 90, 32},
    };
    for (const auto& [name, x, y, w, h] : texts) EXPECT_GT(picture.darkPixels(x, y, w, h), 20) << name;
    // Nothing below the second column's five rows.
    EXPECT_EQ(picture.darkPixels(200, 232, 100, 18), 0);

    press(window, XK_Escape);
    EXPECT_EQ(waitForExit(30), 0) << programOutput();
    EXPECT_EQ(fileText(), before);
}

// Every group name shows whole: in each row of check boxes (all on, so each
// box is a blue square) the text after a box ends clear of the next box and
// of the window's edge.
TEST_F(ConfigureWindow, EveryGroupNameEndsClearOfTheNextColumn) {
    const Window window = showSettings();
    ASSERT_NE(window, 0u) << "no settings window";
    const Picture picture = grabAndKeep(window, "configure-window-groups.png");
    ASSERT_GE(picture.width, 340);
    ASSERT_EQ(picture.height, 344);
    auto isBlue = [&](int x, int y) {
        const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        return p[2] > p[0] + 60 && p[2] > 150;
    };
    // Eleven groups in two columns of six and five rows, 22 points apart.
    for (int row = 0; row < 6; ++row) {
        const int top = 98 + 22 * row;
        std::vector<bool> box(picture.width), ink(picture.width);
        for (int x = 0; x < picture.width; ++x)
            for (int y = top; y < top + 22; ++y) {
                if (isBlue(x, y)) box[x] = true;
                else if (picture.luminance(x, y) < 140) ink[x] = true;
            }
        std::vector<std::pair<int, int>> boxes;  // [start, end) of each blue square
        for (int x = 0; x < picture.width; ++x)
            if (box[x] && (x == 0 || !box[x - 1])) boxes.emplace_back(x, x + 1);
            else if (box[x]) boxes.back().second = x + 1;
        ASSERT_EQ(boxes.size(), row < 5 ? 2u : 1u) << "row " << row;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const int next = k + 1 < boxes.size() ? boxes[k + 1].first : picture.width;
            int last = -1;
            for (int x = boxes[k].second; x < next; ++x)
                if (ink[x]) last = x;
            ASSERT_GT(last, boxes[k].second + 20) << "row " << row << " column " << k << ": no name";
            EXPECT_GE(next - last, 4) << "row " << row << " column " << k << ": the name runs into what follows";
        }
    }
    press(window, XK_Escape);
    EXPECT_EQ(waitForExit(30), 0) << programOutput();
}

TEST_F(ConfigureWindow, ReturnStoresWhatTheWindowShowsBesideOtherWriters) {
    storeSettings({{"TimeWarp", 10}, {"EnabledGroups", {"starlink", "foo"}}, {"fraction", 0.25}});
    const Window window = showSettings();
    ASSERT_NE(window, 0u) << "no settings window";
    grabDrawn(window);
    // Another process writes while the window is open.
    storeSettings({{"elsewhere", 7}});
    press(window, XK_Return);
    EXPECT_EQ(waitForExit(30), 0) << programOutput();
    std::ifstream in(settingsFile());
    const auto stored = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(stored["TimeWarp"], 10.0);
    EXPECT_EQ(stored["EnabledGroups"], nlohmann::json::array({"starlink"}));
    EXPECT_EQ(stored["zelto_debug_screensaver"], false);
    EXPECT_EQ(stored["elsewhere"], 7);
    EXPECT_EQ(stored["fraction"], 0.25);
}

} // namespace

namespace {

// The daemon's settings dialog lists the program with its description and
// offers no option of its own: speed and groups live in our window.
TEST(XScreenSaverEntry, NamesTheProgramWithADescriptionAndNoOptions) {
    const auto file = fs::path(ZELTO_TEST_FIXTURES_DIR).parent_path().parent_path() / "xscreensaver" /
                      "zelto-saver.xml";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    EXPECT_NE(xml.find(R"(<screensaver name="zelto-saver" _label="Zelto">)"), std::string::npos);
    EXPECT_NE(xml.find(R"(<command arg="--root"/>)"), std::string::npos);
    const auto start = xml.find("<_description>");
    const auto end = xml.find("</_description>");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(xml.substr(start, end - start).find("zelto-saver --configure"), std::string::npos);
    for (const char* option : {"<number", "<boolean", "<select", "<string", "<file", "<option"})
        EXPECT_EQ(xml.find(option), std::string::npos) << option;
    EXPECT_NE(xml.find("</screensaver>"), std::string::npos);
}

} // namespace
