#pragma once

#include "Gpu/Device.hpp"
#include "Gpu/WindowSurfaceView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::saver {

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Size size() const { return {width, height}; }
};

// Where a screen-saver view is shown: an X11 window, or an offscreen picture
// when there is no display. It makes the graphics device and the surface view
// for the view it holds, and reports when it becomes visible or hidden.
class Window {
public:
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Size size() const { return size_; }
    // The occlusion state includes "visible": mapped and not fully covered.
    bool isVisible() const { return visible_; }

    // A new device (own context) that can draw into this window; null when
    // no OpenGL 4.5 core context can be made.
    virtual std::shared_ptr<gpu::Device> makeDevice() = 0;
    // A surface view on this window for a device made by makeDevice(); it
    // follows the window's size from then on. Null when none can be made.
    virtual std::shared_ptr<gpu::WindowSurfaceView> makeSurfaceView(std::shared_ptr<gpu::Device> device) = 0;

    // Called when the window's content was lost and must be drawn again
    // (exposure); content that is not redrawn every tick listens here.
    void setExposeHandler(std::function<void()> handler) { exposeHandler_ = std::move(handler); }
    // Called after the window took a new size (its surface views already
    // have it): the view shown in it lays itself out again.
    void setResizeHandler(std::function<void(Size)> handler) { resizeHandler_ = std::move(handler); }

    // Changes the visibility and, when it changed, posts the occlusion
    // notification for this window.
    void setVisible(bool visible);
    // Resizes the window's surface views, then tells the resize handler.
    void setSize(Size size);
    void exposed();

protected:
    Window(Size size, bool visible) : size_(size), visible_(visible) {}
    void track(const std::shared_ptr<gpu::WindowSurfaceView>& view) { views_.push_back(view); }

private:
    Size size_;
    bool visible_ = true;
    std::function<void()> exposeHandler_;
    std::function<void(Size)> resizeHandler_;
    std::vector<std::weak_ptr<gpu::WindowSurfaceView>> views_;
};

// The process-wide notification of occlusion changes of any window: each
// observer hears every window and tells its own apart. Main thread only.
class OcclusionCenter {
public:
    using Observer = std::function<void(Window& window)>;

    // Removes its observer when destroyed.
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class OcclusionCenter;
        explicit Registration(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };

    static OcclusionCenter& shared();

    [[nodiscard]] Registration addObserver(Observer observer);
    void post(Window& window);

private:
    void remove(std::uint64_t id);
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Observer> observer;
    };
    std::vector<Entry> observers_;
    std::uint64_t nextId_ = 1;
};

// A window with no display behind it: the picture stays in memory and can be
// read back (headless runs and tests).
class OffscreenWindow : public Window {
public:
    explicit OffscreenWindow(Size size, bool visible = true) : Window(size, visible) {}

    std::shared_ptr<gpu::Device> makeDevice() override;
    std::shared_ptr<gpu::WindowSurfaceView> makeSurfaceView(std::shared_ptr<gpu::Device> device) override;

    // The picture last shown by the newest surface view still alive: rows top
    // to bottom, RGBA, alpha forced opaque; empty before anything was shown.
    std::vector<std::uint8_t> readRGBA() const;
    // Frames shown so far by that surface view.
    std::uint64_t shownFrameCount() const;

private:
    std::weak_ptr<gpu::WindowSurfaceView> newest_;
};

} // namespace platform::saver
