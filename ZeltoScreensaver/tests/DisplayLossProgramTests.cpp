// zelto-saver when its X server goes away mid-run (a logout, a restarted
// display manager): in every mode it ends at once, the orderly way, with one
// line about it, and spends no processor time on the dead connection. The
// server is a virtual one of the test's own, killed once the views run.
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::timeScale;

// Bounds per build, from eight copies of the table run side by side (24
// runs). From the server's death to the program's own end: 0.01 to 1.02 s
// here, 0.72 to 10.05 s under the sanitizers, where the frame under way when
// the server dies takes up to a second of processor by itself. A run that
// presents into the dead connection spins for 4 to 30 s, and Xlib's own end
// comes only when a call of its meets the break.
constexpr std::chrono::duration<double> endAllowance = std::chrono::seconds(testsupport::sanitized ? 20 : 2);
// Processor time from the server's death to the end, all threads together:
// 0.04 to 0.13 s here, 0.28 to 3.39 s under the sanitizers. A spinning run
// burns a processor for as long as it spins.
constexpr double cpuAllowance = testsupport::sanitized ? 5.0 : 0.5;

enum class Mode { window, windowId, root };

struct Case {
    const char* name;
    Mode mode;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Processor seconds a running process has used, all its threads together.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks): state is the
    // first, user and system time the 12th and 13th.
    std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 1)));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A mapped window of another client that outlives that client's connection,
// as a daemon's would; 0 when the server refuses.
unsigned long givenWindow(const std::string& display) {
    Display* other = XOpenDisplay(display.c_str());
    if (other == nullptr) return 0;
    const ::Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(other, window);
    XSetCloseDownMode(other, RetainPermanent);
    XSync(other, False);
    // Closed before the server dies: a test connection that met the break
    // would end the test process.
    XCloseDisplay(other);
    return window;
}

class DisplayLossProgram : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayLossProgram, EndsAtOnceWithOneLineAndNoSpinning) {
    testsupport::Xvfb xvfb("640x480x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    const testsupport::TempDir home("zelto-display-loss");
    testsupport::prepareOfflineHome(home.path());
    const auto output = home.path() / "output.txt";

    std::vector<std::string> arguments;
    switch (GetParam().mode) {
    case Mode::window:
        arguments = {"-window", "--size", "320x240"};
        break;
    case Mode::windowId: {
        const unsigned long window = givenWindow(xvfb.display());
        ASSERT_NE(window, 0u);
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window);
        arguments = {"-window-id", id};
        break;
    }
    case Mode::root:
        arguments = {"-root"};
        break;
    }
    auto environment = testsupport::childEnvironment(home.path(), {"DISPLAY=" + xvfb.display()});
    // A sanitizer build's leak check at the end walks the whole heap: time
    // the saver's own, not the check's.
    for (auto& entry : environment)
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
    const pid_t pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM, arguments, environment, output);
    ASSERT_GT(pid, 0);

    // The views run and present frames: the load phases are over, and a few
    // more frames go out.
    const bool running = testsupport::waitForOutput(pid, output, "ZeltoScreensaver: Phase 2 ", 60 * timeScale());
    if (running) std::this_thread::sleep_for(std::chrono::duration<double>(0.3 * timeScale()));
    const double cpuBefore = cpuSeconds(pid);
    const auto killed = Clock::now();
    xvfb.kill();
    rusage usage{};
    Clock::time_point ended;
    const int status = testsupport::waitForExit(pid, 30 * timeScale(), &usage, &ended);
    const auto toEnd = ended - killed;
    const double cpuAfter = seconds(usage.ru_utime) + seconds(usage.ru_stime) - cpuBefore;

    const auto lines = testsupport::readLines(output);
    SCOPED_TRACE("output: " + ::testing::PrintToString(lines));
    ASSERT_TRUE(running) << "the views never ran";
    EXPECT_EQ(status, 0) << "-1: had to be killed, -2: ended by a signal";
    RecordProperty("secondsToEnd", std::to_string(std::chrono::duration<double>(toEnd).count()));
    RecordProperty("cpuSecondsAfterTheLoss", std::to_string(cpuAfter));
    EXPECT_LT(toEnd, endAllowance);
    EXPECT_LT(cpuAfter, cpuAllowance);

    // One line says it; after it only the views speak, stopping as at any end
    // (a sanitizer build may add its report): nothing more of the host's, and
    // no complaint of Xlib's about the connection.
    const std::string gone = "zelto-saver: display " + xvfb.display() + " went away";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), gone), 1);
    const auto at = std::find(lines.begin(), lines.end(), gone);
    const std::vector<std::string> after(at == lines.end() ? at : at + 1, lines.end());
    for (const auto& line : after) {
        EXPECT_NE(line.rfind("zelto-saver: ", 0), 0u) << line;
        EXPECT_EQ(line.find("Xlib"), std::string::npos) << line;
        EXPECT_EQ(line.find("X connection"), std::string::npos) << line;
        EXPECT_EQ(line.find("X Error"), std::string::npos) << line;
    }
    const auto stop = std::find(after.begin(), after.end(), "ZeltoScreensaver: stopAnimation()");
    EXPECT_TRUE(stop != after.end() &&
                std::find(stop, after.end(), "ZeltoScreensaver: ScreensaverViewModel.stop() called") != after.end())
        << "the view is stopped, and its run with it";
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayLossProgram,
                         ::testing::Values(Case{"OwnWindow", Mode::window}, Case{"GivenWindow", Mode::windowId},
                                           Case{"RootWindow", Mode::root}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
