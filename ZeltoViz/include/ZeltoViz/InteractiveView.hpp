#pragma once

#include "ZeltoViz/PointerInput.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/WindowSurfaceView.hpp"
#include "Power/PowerSource.hpp"
#include "Saver/RunLoop.hpp"
#include "Saver/X11Window.hpp"

#include <memory>

namespace zelto {

class MetalRenderer;

// The renderer in an interactive window: a surface view on an X11 window of
// our own, drawn continuously by the renderer at 60 frames per second (30 on
// battery power or in low-power mode), paused while the window has lost the
// keyboard focus (the application is inactive), with the window's pointer
// input moving the camera. The window's events reach it only for its own
// window, so a wheel step over another window never zooms. Main thread only.
class InteractiveView {
public:
    struct Options {
        platform::power::PowerMonitor::Options power;
        // Queue of the power monitor's timer; null: the process's main queue.
        platform::dispatch::MainQueue* queue = nullptr;
    };

    // 30 on battery or in low-power mode, else 60.
    static int framesPerSecond(platform::power::PowerState state);

    // Null when the window gives no surface view for the renderer's device.
    // The window, the renderer and the loop must outlive the view.
    static std::unique_ptr<InteractiveView> make(platform::saver::X11Window& window, MetalRenderer& renderer,
                                                 platform::saver::RunLoop& loop, Options options);
    static std::unique_ptr<InteractiveView> make(platform::saver::X11Window& window, MetalRenderer& renderer,
                                                 platform::saver::RunLoop& loop);
    ~InteractiveView();
    InteractiveView(const InteractiveView&) = delete;
    InteractiveView& operator=(const InteractiveView&) = delete;

    int preferredFramesPerSecond() const { return framesPerSecond_; }
    bool isPaused() const { return paused_; }
    platform::gpu::WindowSurfaceView& surfaceView() { return *surface_; }
    PointerInput& input() { return input_; }
    platform::power::PowerMonitor& powerMonitor() { return *power_; }

private:
    InteractiveView(platform::saver::X11Window& window, MetalRenderer& renderer, platform::saver::RunLoop& loop);
    void applyRateRule(platform::power::PowerState state);
    void setActive(bool active);
    void handlePointer(const platform::saver::PointerEvent& event);

    platform::saver::X11Window& window_;
    MetalRenderer& renderer_;
    platform::saver::RunLoop& loop_;
    std::shared_ptr<platform::gpu::WindowSurfaceView> surface_;
    PointerInput input_;
    std::unique_ptr<platform::power::PowerMonitor> power_;
    platform::saver::RunLoop::Timer frameTimer_;
    int framesPerSecond_ = 60;
    bool paused_ = false;
    double pinchScale_ = 1.0;
};

} // namespace zelto
