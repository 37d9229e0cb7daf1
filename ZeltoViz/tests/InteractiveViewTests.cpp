#include "ZeltoViz/InteractiveView.hpp"
#include "ZeltoViz/MetalRenderer.hpp"

#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include "Saver/RunLoop.hpp"
#include "Saver/X11Window.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

namespace zelto {
namespace {

using platform::power::PowerState;
using platform::saver::RunLoop;
using platform::saver::X11Connection;
using platform::saver::X11Window;

TEST(InteractiveViewRate, ThirtyOnBatteryOrLowPowerElseSixty) {
    EXPECT_EQ(InteractiveView::framesPerSecond(PowerState{false, false}), 60);
    EXPECT_EQ(InteractiveView::framesPerSecond(PowerState{true, false}), 30);
    EXPECT_EQ(InteractiveView::framesPerSecond(PowerState{false, true}), 30);
    EXPECT_EQ(InteractiveView::framesPerSecond(PowerState{true, true}), 30);
}

// A window of ours on a virtual X server, the renderer drawing into it, and
// pointer input made by the XTest extension. One server, window and renderer
// serve every test of the program: Mesa's X11 EGL platform does not survive
// a second display connection in one process.
struct X11Session {
    testsupport::Xvfb xvfb;
    testsupport::TempDir power{"zelto-power"};
    std::shared_ptr<X11Connection> connection;
    Display* display = nullptr;
    std::unique_ptr<X11Window> window;
    std::unique_ptr<RunLoop> loop;
    std::shared_ptr<platform::gpu::Device> device;
    std::unique_ptr<MetalRenderer> renderer;
    std::unique_ptr<InteractiveView> view;
    int frames = 0;
    std::string failure;

    void setBattery(const char* status) {
        std::filesystem::create_directories(power.path() / "BAT0");
        std::ofstream(power.path() / "BAT0" / "type") << "Battery\n";
        std::ofstream(power.path() / "BAT0" / "status") << status << "\n";
    }

    X11Session(int width, int height) {
        if (xvfb.display().empty()) {
            failure = "Xvfb did not start";
            return;
        }
        connection = X11Connection::open(xvfb.display());
        if (!connection) {
            failure = "no connection";
            return;
        }
        display = static_cast<Display*>(connection->display());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            failure = "no XTest extension";
            return;
        }
        window = X11Window::create(connection, "Zelto", {double(width), double(height)});
        loop = std::make_unique<RunLoop>();
        loop->watch(connection->fd(), [this] { connection->processEvents(); });
        device = window ? window->makeDevice() : nullptr;
        renderer = device ? MetalRenderer::make(device) : nullptr;
        if (!renderer) {
            failure = "no renderer on the window";
            return;
        }
        renderer->onFrame = [this] { ++frames; };
        // A machine on battery: 30 frames a second.
        setBattery("Discharging");
        InteractiveView::Options options;
        options.power.supplies = power.path();
        options.power.profile = power.path() / "no-profile";
        view = InteractiveView::make(*window, *renderer, *loop, options);
        if (!view) failure = "no interactive view";
    }

    ~X11Session() {
        view.reset();
        renderer.reset();
        if (loop && connection) loop->unwatch(connection->fd());
    }
};

class InteractiveViewX11Test : public ::testing::Test {
protected:
    static constexpr int width = 160;
    static constexpr int height = 120;

    static void SetUpTestSuite() { session = std::make_unique<X11Session>(width, height); }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override {
        ASSERT_TRUE(session && session->failure.empty()) << (session ? session->failure : "");
        s = session.get();
        display = s->display;
        window = s->window.get();
        renderer = s->renderer.get();
        view = s->view.get();
        // Each test starts on battery, with the window focused and drawing.
        s->setBattery("Discharging");
        view->powerMonitor().check();
        XSetInputFocus(display, window->id(), RevertToNone, CurrentTime);
        ASSERT_TRUE(runUntil([this] { return !view->isPaused(); }));
        const int seen = s->frames;
        ASSERT_TRUE(runUntil([&] { return s->frames > seen + 3; }));  // drawing continuously
    }

    void run(double seconds) {
        runUntil([] { return false; }, seconds);
    }

    // Runs the loop until `done` holds or the limit passes (slow machines
    // get time; fast ones do not wait for it).
    template <typename Done>
    bool runUntil(Done done, double limit = 20.0) {
        XSync(display, False);
        const double end = RunLoop::now() + limit;
        while (!done() && RunLoop::now() < end) {
            s->loop->runOnce(0.01);
            // Replies read by other calls on the connection may have queued
            // events without the descriptor showing them.
            s->connection->processEvents();
        }
        return done();
    }

    // The window's picture as the X server holds it, after a fresh frame.
    std::vector<std::uint32_t> screenshot() {
        const int seen = s->frames;
        runUntil([&] { return s->frames > seen + 1; });
        s->connection->flush();
        XSync(display, False);
        XImage* image = XGetImage(display, window->id(), 0, 0, width, height, AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        if (image == nullptr) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return pixels;
    }

    static int distinct(const std::vector<std::uint32_t>& pixels) {
        return static_cast<int>(std::set<std::uint32_t>(pixels.begin(), pixels.end()).size());
    }

    static int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
        return n;
    }

    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        run(0.05);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XSync(display, False);
        run(0.05);
    }

    static inline std::unique_ptr<X11Session> session;
    X11Session* s = nullptr;
    Display* display = nullptr;
    X11Window* window = nullptr;
    MetalRenderer* renderer = nullptr;
    InteractiveView* view = nullptr;
};

TEST_F(InteractiveViewX11Test, DragRotatesTheCameraAndTheFramesShowIt) {
    EXPECT_EQ(view->preferredFramesPerSecond(), 30);
    const auto before = screenshot();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(width * height));
    EXPECT_GT(distinct(before), 10);  // the globe and the sky, not an empty window
    const float azimuth = renderer->camera().azimuth();

    moveTo(40, 60);
    button(1, true);
    for (int x = 50; x <= 120; x += 10) moveTo(x, 60);
    button(1, false);
    moveTo(120, 30);

    EXPECT_NE(renderer->camera().azimuth(), azimuth);
    const auto after = screenshot();
    EXPECT_GT(differing(before, after), width * height / 20);
    // The pointer rests at (120, 30): halfway to the top right corner.
    EXPECT_NEAR(renderer->mouseClipX, 0.5f, 1e-6f);
    EXPECT_NEAR(renderer->mouseClipY, 0.5f, 1e-6f);
}

TEST_F(InteractiveViewX11Test, OneWheelStepZoomsOnceAndFocusPausesDrawing) {
    ArcballCamera expected(renderer->camera().distance, renderer->camera().azimuth(), renderer->camera().elevation());
    expected.distance = renderer->camera().distance;
    moveTo(80, 60);
    button(4, true);
    button(4, false);
    expected.zoom(1.0f);
    EXPECT_FLOAT_EQ(renderer->camera().distance, expected.distance);

    // Losing the keyboard focus makes the application inactive: no frames.
    XSetInputFocus(display, window->id(), RevertToNone, CurrentTime);
    run(0.2);
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    EXPECT_TRUE(runUntil([this] { return view->isPaused(); }));
    const int pausedAt = s->frames;
    run(0.3);
    EXPECT_EQ(s->frames, pausedAt);

    XSetInputFocus(display, window->id(), RevertToNone, CurrentTime);
    EXPECT_TRUE(runUntil([&] { return !view->isPaused() && s->frames > pausedAt; }));

    // Back on mains power: 60 frames a second.
    s->setBattery("Charging");
    view->powerMonitor().check();
    EXPECT_EQ(view->preferredFramesPerSecond(), 60);
}

} // namespace
} // namespace zelto
