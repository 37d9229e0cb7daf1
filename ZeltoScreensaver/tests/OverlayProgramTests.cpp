// The program's overlays and keys end to end: keys sent to its own window on
// a virtual X server, the copied text read back by another client, and a run
// without any font. No test reaches the network.
#include "TestSupport/ClipboardReader.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "TestSupport/X11Windows.hpp"


namespace {

namespace fs = std::filesystem;

class OverlayProgram : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::prepareOfflineHome(dir.path());
    }

    // The program with its output in output.txt; `extra` adds environment entries.
    pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
        return testsupport::spawnProgram(ZELTO_SAVER_PROGRAM, arguments, testsupport::childEnvironment(dir.path(), extra),
                                         dir.path() / "output.txt");
    }

    // The exit status, or -1 when it had to be killed after `seconds` (as this build runs them).
    static int wait(pid_t pid, double seconds) { return testsupport::waitForExit(pid, seconds * testsupport::timeScale()); }

    std::string output() const {
        std::ifstream in(dir.path() / "output.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The stored debug flag's entry in the saver's defaults, if any.
    std::string storedFlagText() const {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "config", ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const auto at = text.str().find("\"zelto_debug_screensaver\"");
            if (at != std::string::npos) {
                const auto value = text.str().substr(at);
                return value.substr(0, value.find_first_of(",}\n"));
            }
        }
        return "";
    }

    testsupport::TempDir dir{"zelto-overlay-program"};
};

void sendKey(Display* display, ::Window window, KeySym sym) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, sym);
    XSendEvent(display, window, True, KeyPressMask, &event);
    XFlush(display);
}

TEST_F(OverlayProgram, KeysInItsWindowToggleThePanelAndCopyItsText) {
    testsupport::Xvfb xvfb("640x480x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const pid_t pid = spawn({"-window", "--size", "320x240"}, {"DISPLAY=" + xvfb.display()});
    ASSERT_GT(pid, 0);
    const ::Window window = testsupport::awaitTopLevelWindow(display, "Zelto", 30 * testsupport::timeScale());
    ASSERT_NE(window, 0u) << output();
    // Let it finish its setup and start ticking.
    ASSERT_TRUE(testsupport::waitForOutput(pid, dir.path() / "output.txt", "startAnimation()",
                                           30 * testsupport::timeScale()))
        << output();

    sendKey(display, window, XK_d);
    sendKey(display, window, XK_d);
    for (int i = 0; i < 600 && storedFlagText().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(storedFlagText(), "\"zelto_debug_screensaver\": true") << output();

    // The panel's text comes with a debug refresh (every 15 ticks), which a
    // busy start can delay: copy until something arrives, giving each press
    // a few seconds to land before the next.
    const auto readClipboard = [&] {
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        auto text = testsupport::readClipboardWithXclip([] {});
        ::unsetenv("DISPLAY");
        return text;
    };
    std::optional<std::string> copied;
    for (int press = 0; press < 8 && !(copied && !copied->empty()); ++press) {
        sendKey(display, window, XK_c);
        for (int i = 0; i < 10 && !(copied && !copied->empty()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            copied = readClipboard();
        }
    }
    ASSERT_TRUE(copied) << "nothing on the clipboard\n" << output();
    // A press that lands while the banner still shows copies the panel as shown.
    const std::string banner = "── Copied to clipboard! ──\n";
    if (copied->rfind(banner, 0) == 0) copied->erase(0, banner.size());
    EXPECT_EQ(copied->rfind("FPS: ", 0), 0u) << *copied;
    EXPECT_NE(copied->find("\n'd' twice=toggle  'c'=copy"), std::string::npos) << *copied;

    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait(pid, 20), 0) << output();
    XCloseDisplay(display);
}

TEST_F(OverlayProgram, WithoutFontsItLogsOnceAndRunsWithoutOverlays) {
    const fs::path config = dir.path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << (dir.path() / "fc").string()
                          << "</cachedir></fontconfig>\n";
    const pid_t pid = spawn({"--headless", "--size", "160x100", "--frames", "20"},
                            {"FONTCONFIG_FILE=" + config.string()});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid, 60), 0) << output();
    const std::string out = output();
    const std::string line = "ZeltoScreensaver: no monospaced font found, overlays disabled";
    const auto first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "one line";
    EXPECT_NE(out.find("ZeltoScreensaver: stopAnimation()"), std::string::npos) << out;
}

} // namespace
