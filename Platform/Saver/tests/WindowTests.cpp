/*
 * Checks the window layer without a real display: occlusion notices go to registered observers, an
 * offscreen window shows GL frames and passes size changes to its views before its resize handler,
 * a screen-saver view's animation timer ticks on the run loop, and a connected view follows its
 * window's size.
 */
#include "Saver/Host.hpp"
#include "Saver/ScreenSaverView.hpp"
#include "Saver/Window.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::saver;

TEST(OcclusionCenter, PostsOnlyRealChangesToEveryObserverUntilItGoes) {
    OffscreenWindow a({8, 8}), b({8, 8});
    std::vector<std::pair<Window*, bool>> heard;
    {
        // The registration removes the observer when it leaves this block.
        auto registration = OcclusionCenter::shared().addObserver([&](Window& w) { heard.push_back({&w, w.isVisible()}); });
        // The window is already visible, so nothing is posted. Three of the four calls are real
        // changes.
        a.setVisible(true);   // no change
        a.setVisible(false);
        b.setVisible(false);
        a.setVisible(true);
    }
    a.setVisible(false);  // observer gone
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], (std::pair<Window*, bool>{&a, false}));
    EXPECT_EQ(heard[1], (std::pair<Window*, bool>{&b, false}));
    EXPECT_EQ(heard[2], (std::pair<Window*, bool>{&a, true}));
}

TEST(OffscreenWindow, ShowsItsSurfaceFramesOpaqueAndFollowsItsSize) {
    OffscreenWindow window({16, 8});
    auto device = window.makeDevice();
    // Without an OpenGL 4.5 device there is nothing to draw, so the test is skipped.
    if (!device) GTEST_SKIP() << "no OpenGL 4.5";
    auto view = window.makeSurfaceView(device);
    ASSERT_TRUE(view);
    // Nothing has been shown yet, so there are no pixels to read.
    EXPECT_TRUE(window.readRGBA().empty());
    view->clearColor = {0, 0, 1, 0.25};
    view->drawWithoutDelegate();
    auto pixels = window.readRGBA();
    ASSERT_EQ(pixels.size(), 16u * 8u * 4u);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[2], 255);
    // The clear colour's alpha of 0.25 is read back as 255.
    EXPECT_EQ(pixels[3], 255);  // alpha forced opaque
    EXPECT_EQ(window.shownFrameCount(), 1u);

    // The resize handler hears each real change, after the surface views.
    std::vector<Size> heard;
    window.setResizeHandler([&](Size size) {
        heard.push_back(size);
        EXPECT_EQ(view->drawableSize().width, size.width);
    });
    // Setting the same size twice gives one notice. The handler checks that the view's drawable
    // has already changed.
    window.setSize({4, 2});
    window.setSize({4, 2});
    EXPECT_EQ(view->drawableSize().width, 4);
    EXPECT_EQ(view->drawableSize().height, 2);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].width, 4);
    EXPECT_EQ(heard[0].height, 2);
    // Without its device the view has nothing to draw into.
    view->setDevice(nullptr);
    EXPECT_EQ(view->currentDrawable(), nullptr);
}

TEST(ScreenSaverView, AnimationTimerTicksOnTheRunLoop) {
    platform::dispatch::MainQueue queue;
    RunLoop loop(queue);
    struct Counting : ScreenSaverView {
        using ScreenSaverView::ScreenSaverView;
        void animateOneFrame() override { ++frames; }
        int frames = 0;
    } view(Rect{0, 0, 10, 10}, false);
    // At 10 ms per tick, a 0.2 s run allows about 20 ticks. The test asks for at least 5 to
    // tolerate a slow machine.
    view.setAnimationTimeInterval(0.01);
    view.startAnimation();
    EXPECT_TRUE(view.isAnimating());
    loop.run(RunLoop::now() + 0.2);
    view.stopAnimation();
    const int frames = view.frames;
    EXPECT_GE(frames, 5);
    // Every timer tick must have produced exactly one frame.
    EXPECT_EQ(view.timerTickCount(), static_cast<std::uint64_t>(frames));
    // After stopAnimation, running the loop again adds no frames.
    loop.run(RunLoop::now() + 0.05);
    EXPECT_EQ(view.frames, frames);
}

// A view the host connects to its window: its frame follows the window's
// size through the view's own frame-size change, until it is disconnected.
TEST(ScreenSaverView, ConnectedViewFollowsItsWindowsSize) {
    struct SizedView : ScreenSaverView {
        using ScreenSaverView::ScreenSaverView;
        void setFrameSize(Size size) override {
            ScreenSaverView::setFrameSize(size);
            ++layouts;
        }
        int layouts = 0;
    };
    OffscreenWindow window({320, 240});
    SizedView view(Rect{0, 0, 320, 240}, false, &window);
    host::connectView(window, view);
    window.setSize({480, 360});
    EXPECT_EQ(view.frame().width, 480);
    EXPECT_EQ(view.frame().height, 360);
    // One size change of the window leads to one setFrameSize call on the view.
    EXPECT_EQ(view.layouts, 1);
    host::disconnectView(window);
    window.setSize({100, 50});
    // Once disconnected, the view keeps its last size and gets no more layout calls.
    EXPECT_EQ(view.frame().width, 480);
    EXPECT_EQ(view.layouts, 1);
}

} // namespace
