#include "Saver/X11Window.hpp"

#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status


namespace {

using platform::saver::X11Connection;
using platform::saver::X11Window;

struct Pixel {
    int r, g, b;
};

Pixel pixelAt(Display* display, unsigned long window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    Pixel result{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    XDestroyImage(image);
    return result;
}

class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        connection = X11Connection::open(xvfb.display());
        ASSERT_TRUE(connection);
    }
    // A 64x48 window of our own, a device and a surface view on it.
    void makeSurface() {
        window = X11Window::create(connection, "test", {64, 48});
        ASSERT_TRUE(window);
        device = window->makeDevice();
        ASSERT_TRUE(device);
        view = window->makeSurfaceView(device);
        ASSERT_TRUE(view);
    }

    testsupport::Xvfb xvfb;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11Window> window;
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::WindowSurfaceView> view;
};

TEST_F(X11WindowTest, SurfaceViewShowsItsFrameInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(makeSurface());
    EXPECT_EQ(view->drawableSize().width, 64);
    view->clearColor = {1, 0, 0, 1};
    view->setOverlay([](int w, int h) {
        // A green square in the top-left corner of the picture, over the clear colour.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h - 8, 8, 8);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    });
    view->drawWithoutDelegate();
    device->waitIdle();
    auto* display = static_cast<Display*>(connection->display());
    XSync(display, False);
    const Pixel middle = pixelAt(display, window->id(), 32, 24);
    EXPECT_EQ(middle.r, 255);
    EXPECT_EQ(middle.g, 0);
    const Pixel corner = pixelAt(display, window->id(), 2, 2);
    EXPECT_EQ(corner.g, 255);
    EXPECT_EQ(corner.r, 0);
}

} // namespace

namespace {

// Handles the connection's events until `done` or two seconds pass.
template <typename Done>
bool pumpUntil(X11Connection& connection, Done done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        XSync(static_cast<Display*>(connection.display()), 0);
        connection.processEvents();
        if (!done()) usleep(10000);
    }
    return done();
}

TEST_F(X11WindowTest, MapAndVisibilityEventsDriveTheOcclusionState) {
    // A window of another client, as the screen-saver daemon would give it.
    auto other = X11Connection::open(xvfb.display());
    auto* otherDisplay = static_cast<Display*>(other->display());
    const unsigned long id = XCreateSimpleWindow(otherDisplay, DefaultRootWindow(otherDisplay), 0, 0, 100, 80, 0, 0, 0);
    XSync(otherDisplay, 0);

    auto window = X11Window::attach(connection, id);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());  // not mapped yet
    EXPECT_EQ(window->size().width, 100);

    int notifications = 0;
    auto registration = platform::saver::OcclusionCenter::shared().addObserver(
        [&](platform::saver::Window& w) { if (&w == window.get()) ++notifications; });

    XMapWindow(otherDisplay, id);
    XSync(otherDisplay, 0);
    EXPECT_TRUE(pumpUntil(*connection, [&] { return window->isVisible(); }));

    // Covered entirely by another window: hidden.
    const unsigned long cover = XCreateSimpleWindow(otherDisplay, DefaultRootWindow(otherDisplay), 0, 0, 300, 300, 0, 0, 0);
    XMapWindow(otherDisplay, cover);
    XSync(otherDisplay, 0);
    EXPECT_TRUE(pumpUntil(*connection, [&] { return !window->isVisible(); }));
    XUnmapWindow(otherDisplay, cover);
    XSync(otherDisplay, 0);
    EXPECT_TRUE(pumpUntil(*connection, [&] { return window->isVisible(); }));

    XUnmapWindow(otherDisplay, id);
    XSync(otherDisplay, 0);
    EXPECT_TRUE(pumpUntil(*connection, [&] { return !window->isVisible(); }));
    EXPECT_EQ(notifications, 4);

    XResizeWindow(otherDisplay, id, 120, 90);
    XSync(otherDisplay, 0);
    EXPECT_TRUE(pumpUntil(*connection, [&] { return window->size().width == 120; }));
}

TEST_F(X11WindowTest, AStaleWindowIdIsRefused) {
    EXPECT_EQ(X11Window::attach(connection, 0x7ffffff), nullptr);
}

// The server goes away under a window with a surface view. The connection
// says so at once, before any call fails; its calls return instead of ending
// the process; the view's frames are no longer shown, and none is handed to
// the driver, whose swap into a connection it knows broken loops for seconds.
// Everything is released without hanging.
TEST_F(X11WindowTest, ALostConnectionEndsNothingAndShowsNoMoreFrames) {
    ASSERT_NO_FATAL_FAILURE(makeSurface());
    view->drawWithoutDelegate();
    EXPECT_EQ(view->shownFrameCount(), 1u);
    EXPECT_FALSE(connection->isLost());

    xvfb.kill();
    EXPECT_TRUE(connection->isLost());
    // Xlib meets the break here, and so does the connection the driver shares.
    connection->flush();
    connection->processEvents();
    EXPECT_TRUE(connection->isLost());

    const auto start = std::chrono::steady_clock::now();
    view->drawWithoutDelegate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(view->shownFrameCount(), 1u);
    view.reset();
    window.reset();
    device.reset();
}

} // namespace
