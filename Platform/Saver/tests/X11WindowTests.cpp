#include "Saver/X11Window.hpp"

#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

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
    testsupport::Xvfb xvfb;
    std::shared_ptr<X11Connection> connection;
};

TEST_F(X11WindowTest, SurfaceViewShowsItsFrameInTheWindow) {
    auto window = X11Window::create(connection, "test", {64, 48});
    ASSERT_TRUE(window);
    auto device = window->makeDevice();
    ASSERT_TRUE(device);
    auto view = window->makeSurfaceView(device);
    ASSERT_TRUE(view);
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
