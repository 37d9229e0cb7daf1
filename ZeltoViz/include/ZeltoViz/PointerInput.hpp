#pragma once

#include <functional>

namespace zelto {

class MetalRenderer;

// The interactive view's pointer input turned into camera moves and renderer
// inputs: drags rotate, the wheel and pinches zoom, movement sets the
// pointer's clip position, a single click calls the renderer's click
// callback. Positions are the view's pixels with the origin at the top left,
// as the window system reports them. Every camera input stamps the
// renderer's last interaction time. Without a renderer nothing happens.
// Main thread only.
class PointerInput {
public:
    enum class Button { left, right, other };

    // Presses closer than this in time and distance count as one multi-click.
    static constexpr double multiClickInterval = 0.4;  // seconds
    static constexpr double multiClickDistance = 4.0;  // pixels
    // A pinch's change of scale times this is the zoom step.
    static constexpr float magnificationZoomScale = 20.0f;

    // `now` gives absolute seconds for the interaction stamp (default: the
    // system clock); `steady` gives seconds of a steady clock that times the
    // gaps between presses (default: std::chrono::steady_clock), so that a
    // step of the system clock is never a short gap.
    explicit PointerInput(MetalRenderer* renderer = nullptr, std::function<double()> now = {},
                          std::function<double()> steady = {});

    void setRenderer(MetalRenderer* renderer) { renderer_ = renderer; }
    MetalRenderer* renderer() const { return renderer_; }
    void setViewSize(double width, double height);

    // Movement: a drag while the left or right button is held, else a move.
    void pointerMoved(double x, double y);
    void buttonPressed(Button button, double x, double y);
    void buttonReleased(Button button);
    // Wheel or scrolling step; positive away from the user.
    void scrolled(float deltaY);
    // Change of a pinch's scale since its last report.
    void magnified(float magnification);

    int lastClickCount() const { return clickCount_; }
    bool isDragging() const { return leftDown_ || rightDown_; }

private:
    void stamp();

    MetalRenderer* renderer_ = nullptr;
    std::function<double()> now_;
    std::function<double()> steady_;
    double width_ = 0;
    double height_ = 0;
    bool leftDown_ = false;
    bool rightDown_ = false;
    double lastX_ = 0;
    double lastY_ = 0;
    int clickCount_ = 0;
    double lastClickTime_ = -1e300;
    double lastClickX_ = 0;
    double lastClickY_ = 0;
};

} // namespace zelto
