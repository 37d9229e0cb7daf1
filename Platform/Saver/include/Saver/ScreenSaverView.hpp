#pragma once

#include "Saver/RunLoop.hpp"
#include "Saver/Window.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::saver {

class SheetWindow;

struct KeyEvent {
    // The key's characters, ignoring modifiers; empty for keys without any.
    std::string characters;
};

// The base class of a screen saver's principal view. The host creates one
// per screen (and one for a preview) with a frame and the preview flag,
// places it in its window, starts its animation, and while it animates calls
// animateOneFrame() once every animation interval on the main thread.
class ScreenSaverView {
public:
    // `window`: the window the host will show the view in, known from the
    // start so that the view can make its device and surface there.
    ScreenSaverView(Rect frame, bool isPreview, Window* window = nullptr);
    virtual ~ScreenSaverView();
    ScreenSaverView(const ScreenSaverView&) = delete;
    ScreenSaverView& operator=(const ScreenSaverView&) = delete;

    // Starts the animation timer (on the current run loop, when there is one).
    virtual void startAnimation();
    // Stops the animation timer.
    virtual void stopAnimation();
    // One tick of the animation.
    virtual void animateOneFrame() {}
    // After the view was placed in a window or taken out of one.
    virtual void viewDidMoveToWindow() {}
    // A key press; the base class leaves it to the host.
    virtual void keyDown(const KeyEvent& event);
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool hasConfigureSheet() const { return false; }
    // The settings window the host presents when asked to configure; none by default.
    virtual std::shared_ptr<SheetWindow> configureSheet() { return nullptr; }

    bool isPreview() const { return isPreview_; }
    bool isAnimating() const { return animating_; }
    Rect frame() const { return frame_; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    // The host calls it when the view's window changes size; a view that
    // places things from its frame overrides it to lay them out again.
    virtual void setFrameSize(Size size);

    double animationTimeInterval() const { return animationTimeInterval_; }
    void setAnimationTimeInterval(double seconds);

    Window* window() const { return window_; }
    // The host's side: puts the view into a window (or none) and tells it.
    void moveToWindow(Window* window);

    // Timer firings delivered so far (the host counts frames with it).
    std::uint64_t timerTickCount() const { return timerTicks_; }

private:
    void scheduleTimer();

    Rect frame_;
    bool isPreview_ = false;
    bool animating_ = false;
    double animationTimeInterval_ = 1.0 / 30.0;
    Window* window_ = nullptr;
    RunLoop::Timer timer_;
    std::uint64_t timerTicks_ = 0;
};

} // namespace platform::saver
