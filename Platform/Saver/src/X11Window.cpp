/*
 * Opens an X display and wraps X windows as drawing targets for GPU surface views; a window is
 * either created and owned here or attached by id from outside. X11Connection owns the Display and
 * maps window ids to their X11Window objects, and processEvents drains the pending events and
 * hands each one to its window. Pinch gestures from XInput 2.4 go through dispatchGeneric instead.
 * Each X11Window enters itself in that map when built and leaves it when destroyed, holding a
 * shared_ptr to the connection so the map outlives it. X errors only record a code, which attach
 * checks after syncing.
 */
#include "Saver/X11Window.hpp"

#include "LostDisplays.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace platform::saver {

namespace {

// The display is carried as void* and cast back here before each Xlib call.
Display* dpy(void* display) { return static_cast<Display*>(display); }

// A window id from outside may be stale: X errors are noted, not fatal.
int lastErrorCode = 0;
// Returning 0 lets Xlib carry on. Only the latest error code is kept, so a caller resets it to 0
// and syncs before reading it.
int noteError(Display*, XErrorEvent* event) {
    lastErrorCode = event->error_code;
    return 0;
}

// The events every window selects; windows created here add key, pointer and focus events on top.
constexpr long eventMask = StructureNotifyMask | VisibilityChangeMask | ExposureMask;

} // namespace

std::shared_ptr<X11Connection> X11Connection::open(const std::string& name) {
    // An empty name passes nullptr, so Xlib falls back to the DISPLAY environment variable.
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return nullptr;
    lostdisplays::survive(display);
    // The error handler is process-wide and is set again on each open.
    XSetErrorHandler(noteError);
    std::shared_ptr<X11Connection> connection(new X11Connection());
    connection->display_ = display;
    // Pinches come from the input extension's gesture events (version 2.4).
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        // The request names 2.4 and the server writes back the version it supports. Only 2.4 or
        // later records the opcode; otherwise dispatchGeneric and create skip pinch handling.
        int major = 2, minor = 4;
        if (XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 4)))
            connection->inputOpcode_ = opcode;
    }
    return connection;
}

X11Connection::~X11Connection() {
    // Closes only a display that was actually opened.
    if (display_ != nullptr) lostdisplays::close(dpy(display_));
}

bool X11Connection::isLost() const { return lostdisplays::isLost(dpy(display_)); }

std::string X11Connection::name() const { return DisplayString(dpy(display_)); }

int X11Connection::fd() const { return ConnectionNumber(dpy(display_)); }

unsigned long X11Connection::rootWindow() const { return DefaultRootWindow(dpy(display_)); }

void X11Connection::flush() { XFlush(dpy(display_)); }

void X11Connection::processEvents() {
    Display* display = dpy(display_);
    // Loops until the queue is empty, so one call handles every event already received.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent) {
            dispatchGeneric(&event);
            continue;
        }
        // Events for windows not in the map, such as the drawing child, are dropped.
        auto it = windows_.find(event.xany.window);
        if (it != windows_.end()) it->second->handleEvent(&event);
    }
}

void X11Connection::dispatchGeneric(void* raw) {
    Display* display = dpy(display_);
    XGenericEventCookie* cookie = &static_cast<XEvent*>(raw)->xcookie;
    // Event data is fetched only for events of the enabled input extension; every cookie fetched
    // here is released by XFreeEventData at the end.
    if (cookie->extension != inputOpcode_ || inputOpcode_ < 0 || !XGetEventData(display, cookie)) return;
    if (cookie->evtype == XI_GesturePinchBegin || cookie->evtype == XI_GesturePinchUpdate ||
        cookie->evtype == XI_GesturePinchEnd) {
        const auto* pinch = static_cast<const XIGesturePinchEvent*>(cookie->data);
        auto it = windows_.find(pinch->event);
        if (it != windows_.end() && it->second->onPointer) {
            PointerEvent p;
            p.kind = cookie->evtype == XI_GesturePinchBegin    ? PointerEvent::Kind::pinchBegin
                     : cookie->evtype == XI_GesturePinchUpdate ? PointerEvent::Kind::pinchUpdate
                                                               : PointerEvent::Kind::pinchEnd;
            p.x = pinch->event_x;
            p.y = pinch->event_y;
            // X event times are milliseconds; dividing gives seconds, for example 1500 gives 1.5.
            p.time = static_cast<double>(pinch->time) / 1000.0;
            p.scale = pinch->scale;
            it->second->onPointer(p);
        }
    }
    XFreeEventData(display, cookie);
}

X11Window::X11Window(std::shared_ptr<X11Connection> connection, unsigned long window, bool own, Size size,
                     bool visible)
    : Window(size, visible), connection_(std::move(connection)), window_(window), own_(own), mapped_(visible) {
    // Registers the window so processEvents and dispatchGeneric can route its events to it.
    connection_->windows_[window_] = this;
}

// The window leaves the map first. On a lost display no X call is made; otherwise the child and
// its colormap go, and the main window is destroyed only when it was created here.
X11Window::~X11Window() {
    connection_->windows_.erase(window_);
    if (connection_->isLost()) return;
    Display* display = dpy(connection_->display());
    if (child_ != 0) XDestroyWindow(display, child_);
    if (childColormap_ != 0) XFreeColormap(display, childColormap_);
    if (own_) XDestroyWindow(display, window_);
    XFlush(display);
}

std::unique_ptr<X11Window> X11Window::create(std::shared_ptr<X11Connection> connection, const std::string& title,
                                             Size size) {
    if (!connection) return nullptr;
    Display* display = dpy(connection->display());
    const int screen = DefaultScreen(display);
    // Clamps to 1..16384 and truncates, because X rejects zero-sized windows: 0 gives 1, and 640.9
    // gives 640.
    const auto width = static_cast<unsigned>(std::clamp(size.width, 1.0, 16384.0));
    const auto height = static_cast<unsigned>(std::clamp(size.height, 1.0, 16384.0));
    ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                          BlackPixel(display, screen), BlackPixel(display, screen));
    if (window == 0) return nullptr;
    // A resize keeps the picture shown (the server would clear it all to the
    // background) until the next frame, drawn at the new size, replaces it.
    XSetWindowAttributes keep{};
    keep.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(display, window, CWBitGravity, &keep);
    XStoreName(display, window, title.c_str());
    XSelectInput(display, window,
                 eventMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask);
    // Pinch events are selected only when the extension qualified in open, for all master devices.
    if (connection->inputOpcode_ >= 0) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_GesturePinchBegin);
        XISetMask(bits, XI_GesturePinchUpdate);
        XISetMask(bits, XI_GesturePinchEnd);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, window, &mask, 1);
    }
    // Starts not visible; the MapNotify that follows XMapWindow sets mapped_ and updates the
    // visibility.
    std::unique_ptr<X11Window> result(new X11Window(connection, window, true, {double(width), double(height)}, false));
    // With WM_DELETE_WINDOW the window manager asks to close through a ClientMessage, which
    // handleEvent matches against deleteAtom_.
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteAtom, 1);
    result->deleteAtom_ = deleteAtom;
    XMapWindow(display, window);
    XFlush(display);
    return result;
}

std::unique_ptr<X11Window> X11Window::attach(std::shared_ptr<X11Connection> connection, unsigned long window) {
    if (!connection || window == 0) return nullptr;
    Display* display = dpy(connection->display());
    // The first sync flushes earlier requests so that lastErrorCode reflects only this query; the
    // sync after the query makes an error for a stale id arrive before it is checked.
    XSync(display, False);
    lastErrorCode = 0;
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    if (ok == 0 || lastErrorCode != 0) return nullptr;
    // A window from outside gets no key or pointer selection, so onKey and onPointer never fire
    // for it.
    XSelectInput(display, window, eventMask);
    XSync(display, False);
    // Counts as visible only when already viewable, that is, mapped with all its ancestors mapped.
    const bool viewable = attributes.map_state == IsViewable;
    return std::unique_ptr<X11Window>(new X11Window(
        connection, window, false, {double(attributes.width), double(attributes.height)}, viewable));
}

std::shared_ptr<gpu::Device> X11Window::makeDevice() { return gpu::Device::makeForX11Display(connection_->display()); }

std::shared_ptr<gpu::WindowSurfaceView> X11Window::makeSurfaceView(std::shared_ptr<gpu::Device> device) {
    if (!device) return nullptr;
    Display* display = dpy(connection_->display());
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window_, &attributes) == 0) return nullptr;
    const int width = attributes.width, height = attributes.height;
    const auto visuals = gpu::WindowSurfaceView::windowVisuals(*device);
    const long own = static_cast<long>(XVisualIDFromVisual(attributes.visual));
    std::shared_ptr<gpu::WindowSurfaceView> view;
    // A surface is made directly on the window only when its own visual is one the device can draw
    // with.
    if (std::find(visuals.begin(), visuals.end(), own) != visuals.end()) {
        view = gpu::WindowSurfaceView::makeForNativeWindow(device, window_, own, width, height);
    }
    // Only one child is ever made: once child_ is set, a later call that cannot use the window's
    // own visual returns no view.
    if (!view && !visuals.empty() && child_ == 0) {
        // The window's visual does not suit GL: draw in a child window of a
        // visual that does, covering the parent.
        XVisualInfo pattern{};
        pattern.visualid = static_cast<VisualID>(visuals.front());
        int count = 0;
        XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &pattern, &count);
        if (info != nullptr && count > 0) {
            XSetWindowAttributes set{};
            childColormap_ = XCreateColormap(display, window_, info->visual, AllocNone);
            set.colormap = childColormap_;
            set.background_pixel = 0;
            set.border_pixel = 0;
            set.bit_gravity = NorthWestGravity;  // as for a window of our own
            // Sizes are at least 1 because X rejects zero-sized windows; the child sits at 0,0
            // with the parent's size so it covers it.
            child_ = XCreateWindow(display, window_, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                                   static_cast<unsigned>(std::max(height, 1)), 0, info->depth, InputOutput,
                                   info->visual, CWColormap | CWBackPixel | CWBorderPixel | CWBitGravity, &set);
            XMapWindow(display, child_);
            // The sync makes sure the child exists on the server before a GPU surface is made on
            // it.
            XSync(display, False);
            view = gpu::WindowSurfaceView::makeForNativeWindow(device, child_, visuals.front(), width, height);
        }
        if (info != nullptr) XFree(info);
    }
    if (view) {
        // A weak pointer keeps the view from holding the connection alive; the window counts as
        // reachable only while the connection exists and its display is not lost.
        view->setWindowReachable([weak = std::weak_ptr(connection_)] {
            const auto connection = weak.lock();
            return connection && !connection->isLost();
        });
        track(view);
    }
    return view;
}

void X11Window::handleEvent(const void* raw) {
    const XEvent& event = *static_cast<const XEvent*>(raw);
    switch (event.type) {
    case ConfigureNotify:
        // The child follows each resize of the parent, at least 1 by 1, so it keeps covering it.
        if (child_ != 0)
            XResizeWindow(dpy(connection_->display()), child_, static_cast<unsigned>(std::max(event.xconfigure.width, 1)),
                          static_cast<unsigned>(std::max(event.xconfigure.height, 1)));
        setSize({double(event.xconfigure.width), double(event.xconfigure.height)});
        break;
    case MapNotify:
        mapped_ = true;
        updateVisibility();
        break;
    case UnmapNotify:
        mapped_ = false;
        updateVisibility();
        break;
    case VisibilityNotify:
        fullyObscured_ = event.xvisibility.state == VisibilityFullyObscured;
        updateVisibility();
        break;
    case Expose:
        // Only the last Expose of a series (count 0) triggers exposed, so a series of rectangles
        // causes a single call.
        if (event.xexpose.count == 0) exposed();
        break;
    case KeyPress:
        if (onKey) {
            XKeyEvent key = event.xkey;
            // Clearing Shift, Control, Alt and Caps Lock yields the unmodified key's text: Shift+a
            // gives "a", and Control+c gives "c" rather than a control character.
            key.state &= ~(ShiftMask | ControlMask | Mod1Mask | LockMask);
            char text[32] = {};
            KeySym sym = 0;
            // One byte is held back for the terminator, and a negative length is treated as empty
            // text.
            const int length = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
            onKey(std::string(text, static_cast<std::size_t>(std::max(length, 0))));
        }
        break;
    case ButtonPress:
    case ButtonRelease:
        if (onPointer) {
            PointerEvent p;
            p.kind = event.type == ButtonPress ? PointerEvent::Kind::press : PointerEvent::Kind::release;
            p.button = static_cast<int>(event.xbutton.button);
            p.x = event.xbutton.x;
            p.y = event.xbutton.y;
            p.time = static_cast<double>(event.xbutton.time) / 1000.0;
            onPointer(p);
        }
        break;
    case MotionNotify:
        if (onPointer) {
            PointerEvent p;
            p.kind = PointerEvent::Kind::motion;
            p.x = event.xmotion.x;
            p.y = event.xmotion.y;
            p.time = static_cast<double>(event.xmotion.time) / 1000.0;
            onPointer(p);
        }
        break;
    case FocusIn:
    case FocusOut:
        // Focus moving inside the window (to its drawing child) or following
        // the pointer under a pointer-root focus says nothing about activity;
        // neither do the short focus changes of keyboard grabs.
        if (onFocusChange && (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
            event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer)
            onFocusChange(event.type == FocusIn);
        break;
    case ClientMessage:
        // The window manager's close request for this window.
        if (static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_ && onClosed) onClosed();
        break;
    case DestroyNotify:
        // Only the destruction of the main window itself closes the view, for example an attached
        // window destroyed by its owner.
        if (event.xdestroywindow.window == window_ && onClosed) onClosed();
        break;
    default:
        break;
    }
}

// Visible means mapped and not fully obscured; setVisible notifies observers only when this
// changes.
void X11Window::updateVisibility() { setVisible(mapped_ && !fullyObscured_); }

} // namespace platform::saver
