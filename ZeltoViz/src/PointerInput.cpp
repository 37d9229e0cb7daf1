/*
 * Turns window pointer events into renderer and camera changes. A drag (while isDragging() holds)
 * rotates the camera by pixel deltas, a plain move stores the pointer in clip coordinates, and
 * scroll and pinch zoom. Left presses are counted into multi-click series. Camera changes set the
 * renderer's lastInteractionTime from now_, while click timing uses the steady clock. setViewSize
 * must have been given a positive size before moves produce clip coordinates.
 */
#include "ZeltoViz/PointerInput.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/SteadyMediaTime.hpp"

#include <cmath>

namespace zelto {

PointerInput::PointerInput(MetalRenderer* renderer, std::function<double()> now, std::function<double()> steady)
    : renderer_(renderer), now_(std::move(now)), steady_(std::move(steady)) {
    // The default stamp clock is wall-clock seconds since the reference date.
    if (!now_) now_ = [] { return Date::now().timeIntervalSinceReferenceDate; };
    // Not the X server's event times: they wrap every 2^32 ms, and a server
    // may take them from the wall clock.
    if (!steady_) steady_ = steadyMediaTime;
}

void PointerInput::setViewSize(double width, double height) {
    width_ = width;
    height_ = height;
}

void PointerInput::stamp() { renderer_->lastInteractionTime = now_(); }

void PointerInput::pointerMoved(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // lastX_ and lastY_ are updated even without a renderer, so the next delta starts from here.
    // buttonPressed also records the press point, so the first drag delta is measured from it.
    if (isDragging()) {
        const double dx = x - lastX_;
        const double dy = y - lastY_;
        lastX_ = x;
        lastY_ = y;
        if (!renderer_) return;
        // Window pixels grow rightward and downward, like the deltas the camera takes.
        stamp();
        renderer_->camera().rotate(static_cast<float>(dx), static_cast<float>(dy));
        return;
    }
    lastX_ = x;
    lastY_ = y;
    if (!renderer_ || !(width_ > 0) || !(height_ > 0)) return;
    // Clip coordinates have y up: the top right corner is (1, 1).
    renderer_->mouseClipX = static_cast<float>(x / width_) * 2.0f - 1.0f;
    renderer_->mouseClipY = static_cast<float>((height_ - y) / height_) * 2.0f - 1.0f;
}

void PointerInput::buttonPressed(Button button, double x, double y) {
    lastX_ = x;
    lastY_ = y;
    if (button == Button::right) {
        rightDown_ = true;
        return;
    }
    if (button != Button::left) return;
    leftDown_ = true;
    const double time = steady_();
    // A press repeats the series when it comes within multiClickInterval seconds and within
    // multiClickDistance pixels of the previous left press. Otherwise the count restarts at 1.
    const bool repeated = time - lastClickTime_ <= multiClickInterval &&
                          std::hypot(x - lastClickX_, y - lastClickY_) <= multiClickDistance;
    clickCount_ = repeated ? clickCount_ + 1 : 1;
    lastClickTime_ = time;
    lastClickX_ = x;
    lastClickY_ = y;
    // onClickGlobe fires on the first press of a series, not on a double or later press.
    if (renderer_ && clickCount_ == 1 && renderer_->onClickGlobe) renderer_->onClickGlobe();
}

void PointerInput::buttonReleased(Button button) {
    if (button == Button::left) leftDown_ = false;
    if (button == Button::right) rightDown_ = false;
}

void PointerInput::scrolled(float deltaY) {
    if (!renderer_ || !std::isfinite(deltaY)) return;
    stamp();
    renderer_->camera().zoom(deltaY);
}

void PointerInput::magnified(float magnification) {
    if (!renderer_ || !std::isfinite(magnification)) return;
    stamp();
    // Pinch magnification goes through the same camera zoom as scrolling, scaled by
    // magnificationZoomScale.
    renderer_->camera().zoom(magnification * magnificationZoomScale);
}

} // namespace zelto
