#pragma once

#include "Gpu/SurfaceView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::gpu {

// A surface view that shows its frames: the delegate renders into an
// offscreen drawable, the overlays are drawn over it, and presenting copies
// the picture to where it is seen: an EGL window surface on a native window,
// or (headless) a framebuffer that stands for the window and can be read.
// Main thread only, like the device.
class WindowSurfaceView : public SurfaceView {
public:
    // Drawn over each frame after the delegate's pass and before it is shown,
    // with the device's context current and the frame's framebuffer bound.
    using Overlay = std::function<void(int width, int height)>;

    // On a native window of the device's display (an X11 Window on an X11
    // device), through a window surface whose config has the native visual
    // `visualId`. Null when there is no such config or surface.
    static std::shared_ptr<WindowSurfaceView> makeForNativeWindow(std::shared_ptr<Device> device,
                                                                  unsigned long window, long visualId, int width,
                                                                  int height);
    // Headless: the shown picture stays in a framebuffer of its own.
    static std::shared_ptr<WindowSurfaceView> makeOffscreen(std::shared_ptr<Device> device, int width, int height);
    // The native visuals the device's display can make window surfaces for
    // (RGB, 8 bits a channel), best first.
    static std::vector<long> windowVisuals(const Device& device);

    ~WindowSurfaceView() override;
    WindowSurfaceView(const WindowSurfaceView&) = delete;
    WindowSurfaceView& operator=(const WindowSurfaceView&) = delete;

    Size drawableSize() const override;
    // None while the view has no device (taken away) or no size.
    Drawable* currentDrawable() override;
    // Resizes the drawable (and the headless picture) and tells the delegate.
    void setDrawableSize(int width, int height);

    void setOverlay(Overlay overlay) { overlay_ = std::move(overlay); }

    // Asked before anything goes to the native window: false once the window
    // can no longer be reached (its display connection broke). From then on
    // frames are drawn but not shown, and the window surface is left alone:
    // a driver handed a broken connection can spin in it for many seconds.
    void setWindowReachable(std::function<bool()> reachable) { reachable_ = std::move(reachable); }

    // A frame without the delegate: the clear colour, then the overlays, shown.
    // Used for content that has no renderer behind it.
    void drawWithoutDelegate();

    // The last picture shown, rows top to bottom, BGRA (headless views only;
    // empty otherwise or before the first frame).
    std::vector<std::uint8_t> readShownPixels() const;
    std::uint64_t shownFrameCount() const { return shownFrames_; }

private:
    class ShownDrawable;
    struct Native;

    WindowSurfaceView(std::shared_ptr<Device> device, int width, int height);
    void present();
    bool windowReachable();

    std::shared_ptr<Device> owner_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Drawable> drawable_;
    std::shared_ptr<RenderTarget> shown_;   // headless picture
    std::unique_ptr<Native> native_;        // window surface
    Overlay overlay_;
    std::function<bool()> reachable_;
    bool windowLost_ = false;
    std::uint64_t shownFrames_ = 0;
};

} // namespace platform::gpu
