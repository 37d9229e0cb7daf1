#pragma once

#include "Saver/Window.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::saver {

class X11Window;

// Pointer input in a window of our own, in the window's pixels with the
// origin at its top left.
struct PointerEvent {
    enum class Kind { press, release, motion, pinchBegin, pinchUpdate, pinchEnd };
    Kind kind = Kind::motion;
    // Press and release: 1 left, 2 middle, 3 right; 4 to 7 are wheel steps
    // (up, down, left, right).
    int button = 0;
    double x = 0;
    double y = 0;
    double time = 0;   // seconds of the X server's clock (it wraps every 2^32 ms)
    double scale = 1;  // pinches: the scale since the gesture began
};

// One connection to the X server, shared by the host's windows: its
// descriptor goes into the run loop, and each event is handed to the window
// it concerns.
class X11Connection : public std::enable_shared_from_this<X11Connection> {
public:
    // Null when the display cannot be opened (`name` empty: $DISPLAY).
    static std::shared_ptr<X11Connection> open(const std::string& name = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    void* display() const { return display_; }  // the Display*
    int fd() const;
    unsigned long rootWindow() const;
    // The display's name, as the connection was opened.
    std::string name() const;
    // Whether the connection to the server broke (the server went away):
    // calls on it return at once and do nothing, and the surface views of its
    // windows show no more frames. A broken connection ends no process; its
    // owner ends what it does.
    bool isLost() const;
    // Handles every queued event.
    void processEvents();
    void flush();

private:
    friend class X11Window;
    X11Connection() = default;
    void dispatchGeneric(void* event);
    void* display_ = nullptr;
    int inputOpcode_ = -1;  // the X input extension's, when it reports gestures
    std::map<unsigned long, X11Window*> windows_;
};

// A window of the X server: one the program makes for itself (-window), or
// one it is given (-window-id, $XSCREENSAVER_WINDOW, the root). Map and
// visibility events drive the occlusion state; configure events the size.
class X11Window : public Window {
public:
    // A top-level window of our own, mapped, with the given title and size.
    static std::unique_ptr<X11Window> create(std::shared_ptr<X11Connection> connection, const std::string& title,
                                             Size size);
    // A window that exists already; null when the id names no window.
    static std::unique_ptr<X11Window> attach(std::shared_ptr<X11Connection> connection, unsigned long window);
    ~X11Window() override;

    unsigned long id() const { return window_; }
    bool isOwn() const { return own_; }

    std::shared_ptr<gpu::Device> makeDevice() override;
    std::shared_ptr<gpu::WindowSurfaceView> makeSurfaceView(std::shared_ptr<gpu::Device> device) override;

    // A key press in the window (own windows only: elsewhere the keyboard
    // belongs to the screen-saver daemon).
    std::function<void(const std::string& characters)> onKey;
    // The window was destroyed or the user asked to close it.
    std::function<void()> onClosed;
    // Pointer buttons, movement, wheel steps and (where the input system
    // reports them) pinches in the window (own windows only).
    std::function<void(const PointerEvent& event)> onPointer;
    // The window got (true) or lost (false) the keyboard focus: whether its
    // application is the active one (own windows only).
    std::function<void(bool focused)> onFocusChange;

    // Feeds one event (an XEvent*) to the window.
    void handleEvent(const void* event);

private:
    X11Window(std::shared_ptr<X11Connection> connection, unsigned long window, bool own, Size size, bool visible);
    void updateVisibility();

    std::shared_ptr<X11Connection> connection_;
    unsigned long window_ = 0;
    unsigned long child_ = 0;         // drawing window when the visual did not suit
    unsigned long childColormap_ = 0;
    bool own_ = false;
    bool mapped_ = true;
    bool fullyObscured_ = false;
    unsigned long deleteAtom_ = 0;
};

} // namespace platform::saver
