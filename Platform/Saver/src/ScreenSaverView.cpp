/*
 * A screen saver view keeps a frame, a preview flag and a window, and it animates through a
 * run-loop timer that calls animateOneFrame every animationTimeInterval_ seconds while animating
 * is on. Construction, starting, stopping and moving to a window must all run on the main thread.
 */
#include "Saver/ScreenSaverView.hpp"

#include "Dispatch/MainQueue.hpp"

#include <cmath>

namespace platform::saver {

ScreenSaverView::ScreenSaverView(Rect frame, bool isPreview, Window* window)
    : frame_(frame), isPreview_(isPreview), window_(window) {
    dispatch::requireMainThread("ScreenSaverView");
}

ScreenSaverView::~ScreenSaverView() = default;

void ScreenSaverView::startAnimation() {
    dispatch::requireMainThread("ScreenSaverView");
    animating_ = true;
    scheduleTimer();
}

void ScreenSaverView::stopAnimation() {
    dispatch::requireMainThread("ScreenSaverView");
    animating_ = false;
    timer_.invalidate();
}

void ScreenSaverView::keyDown(const KeyEvent&) {}

void ScreenSaverView::setFrameSize(Size size) {
    frame_.width = size.width;
    frame_.height = size.height;
}

void ScreenSaverView::setAnimationTimeInterval(double seconds) {
    // Non-finite, zero or negative intervals are ignored; a valid interval reschedules a running
    // timer so it takes effect at once.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    animationTimeInterval_ = seconds;
    if (animating_) scheduleTimer();
}

void ScreenSaverView::moveToWindow(Window* window) {
    dispatch::requireMainThread("ScreenSaverView");
    window_ = window;
    if (window != nullptr) setFrameSize(window->size());
    viewDidMoveToWindow();
}

// The old timer is invalidated first so that a single timer drives the frames; with no current run
// loop nothing is scheduled. The timer's closure holds a raw this.
void ScreenSaverView::scheduleTimer() {
    timer_.invalidate();
    RunLoop* loop = RunLoop::current();
    if (loop == nullptr) return;
    timer_ = loop->addTimer(animationTimeInterval_, [this] {
        ++timerTicks_;
        animateOneFrame();
    });
}

} // namespace platform::saver
