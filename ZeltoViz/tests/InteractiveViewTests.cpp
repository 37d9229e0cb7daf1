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

#include <stb_image.h>

#include <cstdint>
#include <fstream>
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
// pointer input made by the XTest extension.
class InteractiveViewX11Test : public ::testing::Test {
protected:
    static constexpr int width = 160;
    static constexpr int height = 120;

    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        connection = X11Connection::open(xvfb.display());
        ASSERT_TRUE(connection);
        display = static_cast<Display*>(connection->display());
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        window = X11Window::create(connection, "Zelto", {width, height});
        ASSERT_TRUE(window);
        loop = std::make_unique<RunLoop>();
        loop->watch(connection->fd(), [this] { connection->processEvents(); });
        device = window->makeDevice();
        ASSERT_TRUE(device);
        renderer = MetalRenderer::make(device);
        ASSERT_TRUE(renderer);
        renderer->onFrame = [this] { ++frames; };
        // A machine on battery: 30 frames a second.
        std::filesystem::create_directories(power.path() / "BAT0");
        std::ofstream(power.path() / "BAT0" / "type") << "Battery\n";
        std::ofstream(power.path() / "BAT0" / "status") << "Discharging\n";
        InteractiveView::Options options;
        options.power.supplies = power.path();
        options.power.profile = power.path() / "no-profile";
        view = InteractiveView::make(*window, *renderer, *loop, options);
        ASSERT_TRUE(view);
        ASSERT_TRUE(runUntil([this] { return frames > 3; }));  // drawing continuously
    }

    void TearDown() override {
        view.reset();
        renderer.reset();
        if (loop && connection) loop->unwatch(connection->fd());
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
            loop->runOnce(0.01);
            // Replies read by other calls on the connection may have queued
            // events without the descriptor showing them.
            connection->processEvents();
        }
        return done();
    }

    // The next frame as the renderer saw it, through its screenshot.
    std::vector<std::uint32_t> screenshot() {
        const auto path = shots.path() / ("shot-" + std::to_string(++shotCount) + ".png");
        renderer->screenshotPath = path.string();
        runUntil([&] { return std::filesystem::exists(path); });
        int w = 0, h = 0, n = 0;
        unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
        std::vector<std::uint32_t> pixels;
        if (data == nullptr) return pixels;
        const auto* words = reinterpret_cast<const std::uint32_t*>(data);
        pixels.assign(words, words + static_cast<std::size_t>(w) * h);
        stbi_image_free(data);
        return pixels;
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

    testsupport::Xvfb xvfb;
    testsupport::TempDir power{"zelto-power"};
    testsupport::TempDir shots{"zelto-shots"};
    int shotCount = 0;
    std::shared_ptr<X11Connection> connection;
    Display* display = nullptr;
    std::unique_ptr<X11Window> window;
    std::unique_ptr<RunLoop> loop;
    std::shared_ptr<platform::gpu::Device> device;
    std::unique_ptr<MetalRenderer> renderer;
    std::unique_ptr<InteractiveView> view;
    int frames = 0;
};

TEST_F(InteractiveViewX11Test, DragRotatesTheCameraAndTheFramesShowIt) {
    EXPECT_EQ(view->preferredFramesPerSecond(), 30);
    const auto before = screenshot();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(width * height));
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
    const int pausedAt = frames;
    run(0.3);
    EXPECT_EQ(frames, pausedAt);

    XSetInputFocus(display, window->id(), RevertToNone, CurrentTime);
    EXPECT_TRUE(runUntil([&] { return !view->isPaused() && frames > pausedAt; }));

    // Back on mains power: 60 frames a second.
    std::ofstream(power.path() / "BAT0" / "status") << "Charging\n";
    view->powerMonitor().check();
    EXPECT_EQ(view->preferredFramesPerSecond(), 60);
}

} // namespace
} // namespace zelto
