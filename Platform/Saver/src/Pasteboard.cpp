/*
 * Holds the X CLIPBOARD selection for text copied in the process, over a connection of its own and
 * an unmapped 1x1 window. open connects lazily and registers the display with lostdisplays. When a
 * RunLoop is current, open also watches the connection, so processEvents answers other clients as
 * their requests arrive. setString claims ownership with a server time taken from a property
 * change, and processEvents serves TARGETS, TIMESTAMP and text requests and drops the text when
 * ownership is lost. finish lets a running clipboard manager take the text, then closes the
 * connection and resets the state, so a later open starts fresh.
 */
#include "Saver/Pasteboard.hpp"

#include "LostDisplays.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Saver/RunLoop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <vector>

namespace platform::saver {

namespace {

// Set by the first call to general(); until then finishGeneral does nothing.
Pasteboard* generalInstance = nullptr;

} // namespace

// The atoms are interned once in open. ownedSince is the time given to XSetSelectionOwner and
// reported for TIMESTAMP. loop records which loop holds the watch, so only that loop is asked to
// remove it.
struct Pasteboard::State {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, text = 0, timestamp = 0, manager = 0, saveTargets = 0,
         stamp = 0;
    Time ownedSince = CurrentTime;
    bool owned = false;
    std::string contents;
    RunLoop* loop = nullptr;
    // Set by the manager's SelectionNotify; finish waits for it.
    bool managerDone = false;
};

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    generalInstance = &pasteboard;
    return pasteboard;
}

void Pasteboard::finishGeneral(double timeout) {
    if (generalInstance != nullptr) generalInstance->finish(timeout);
}

Pasteboard::Pasteboard() : state_(std::make_unique<State>()) {}

// The watch is removed only while its loop is still current. lostdisplays::close leaves a lost
// display open.
Pasteboard::~Pasteboard() {
    if (state_->display == nullptr) return;
    if (state_->loop != nullptr && RunLoop::current() == state_->loop) state_->loop->unwatch(fd());
    lostdisplays::close(state_->display);
}

int Pasteboard::fd() const { return state_->display != nullptr ? ConnectionNumber(state_->display) : -1; }

bool Pasteboard::open() {
    // An open connection is reused. XOpenDisplay(nullptr) connects to $DISPLAY, not to a -display
    // name.
    if (state_->display != nullptr) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    lostdisplays::survive(display);
    State& s = *state_;
    s.display = display;
    // Never mapped; it serves both as the selection owner and as the window that receives the
    // manager's reply.
    s.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Property changes on our own window give us the server's time for the ownership claim.
    XSelectInput(display, s.window, PropertyChangeMask);
    s.clipboard = XInternAtom(display, "CLIPBOARD", False);
    s.utf8 = XInternAtom(display, "UTF8_STRING", False);
    s.targets = XInternAtom(display, "TARGETS", False);
    s.text = XInternAtom(display, "TEXT", False);
    s.timestamp = XInternAtom(display, "TIMESTAMP", False);
    s.manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    s.saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    s.stamp = XInternAtom(display, "ZELTO_PASTEBOARD_TIME", False);
    // Without a current loop, requests are answered only when processEvents runs, as at the end of
    // setString or during finish.
    if (RunLoop* loop = RunLoop::current()) {
        s.loop = loop;
        loop->watch(ConnectionNumber(display), [this] { processEvents(); });
    }
    return true;
}

void Pasteboard::clearContents() {
    // Only the text is cleared; ownership stays, so requests are then answered with an empty text.
    dispatch::requireMainThread("Pasteboard");
    state_->contents.clear();
}

bool Pasteboard::setString(const std::string& utf8) {
    dispatch::requireMainThread("Pasteboard");
    if (!open()) return false;
    State& s = *state_;
    // A zero-length append on our window: its PropertyNotify carries a server time.
    XChangeProperty(s.display, s.window, s.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    // Its event comes before the round trip's answer. (A blocking wait for it
    // would never return on a connection that broke.)
    XSync(s.display, False);
    XEvent event;
    // If the event is not there after the sync, as on a broken connection, no claim is made and
    // owned keeps its value.
    if (!XCheckWindowEvent(s.display, s.window, PropertyChangeMask, &event)) return false;
    const Time now = event.xproperty.time;
    XSetSelectionOwner(s.display, s.clipboard, s.window, now);
    // The server can refuse the claim, so ownership is confirmed by reading it back.
    if (XGetSelectionOwner(s.display, s.clipboard) != s.window) {
        s.owned = false;
        return false;
    }
    s.owned = true;
    s.ownedSince = now;
    s.contents = utf8;
    // Requests read while waiting for the time sit in Xlib's queue, where the
    // run loop's descriptor does not show them.
    processEvents();
    return true;
}

std::optional<std::string> Pasteboard::ownString() const {
    if (!state_->owned) return std::nullopt;
    return state_->contents;
}

namespace {

// Answers one SelectionRequest for the text we own.
void answer(Display* display, const XSelectionRequestEvent& request, Atom selection, bool owned,
            const std::string& contents, Atom targets, Atom utf8, Atom text, Atom timestamp, Time since) {
    // A reply whose property stays None tells the requestor that the conversion failed; only a
    // served target sets the property.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Obsolete clients name no property: the target doubles as one.
    const Atom property = request.property != None ? request.property : request.target;
    // Larger texts would need the incremental protocol; the panel's text is far below this.
    const long limit = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display)) * 4 - 256;
    if (owned && request.selection == selection) {
        if (request.target == targets) {
            // Five targets are offered.
            const Atom offered[] = {targets, utf8, XA_STRING, text, timestamp};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 5);
            reply.property = property;
        } else if (request.target == timestamp) {
            const long value = static_cast<long>(since);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
            reply.property = property;
        } else if ((request.target == utf8 || request.target == XA_STRING || request.target == text) &&
                   static_cast<long>(contents.size()) < limit) {
            // STRING requests get the bytes unchanged, labelled STRING; TEXT and UTF8_STRING
            // requests get them labelled UTF8_STRING.
            const Atom type = request.target == XA_STRING ? XA_STRING : utf8;
            XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(contents.data()),
                            static_cast<int>(contents.size()));
            reply.property = property;
        }
    }
    // A reply goes out for every request, refused ones included, so no requestor is left waiting.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

} // namespace

int Pasteboard::processEvents() {
    State& s = *state_;
    if (s.display == nullptr) return 0;
    int handled = 0;
    // XPending also returns events that earlier calls already read into Xlib's queue, so those are
    // handled here too.
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        ++handled;
        switch (event.type) {
        case SelectionRequest:
            answer(s.display, event.xselectionrequest, s.clipboard, s.owned, s.contents, s.targets, s.utf8, s.text,
                   s.timestamp, s.ownedSince);
            break;
        case SelectionClear:
            // Another client took the clipboard, so the text is dropped and ownString returns
            // nothing.
            if (event.xselectionclear.selection == s.clipboard) {
                s.owned = false;
                s.contents.clear();
            }
            break;
        case SelectionNotify:
            if (event.xselection.selection == s.manager) s.managerDone = true;
            break;
        default:
            break;
        }
    }
    XFlush(s.display);
    return handled;
}

// Asks a clipboard manager to copy the text only when the connection stands, we own the clipboard
// and a manager exists. It serves the manager's requests until the manager answers, timeout
// seconds pass or the connection breaks.
void Pasteboard::finish(double timeout) {
    State& s = *state_;
    if (s.display == nullptr) return;
    if (!lostdisplays::isLost(s.display) && s.owned && XGetSelectionOwner(s.display, s.manager) != None) {
        // The manager asks us for the targets and the text, then answers.
        s.managerDone = false;
        // Converting CLIPBOARD_MANAGER to SAVE_TARGETS asks the manager to fetch our targets and
        // text; its SelectionNotify marks the end.
        XConvertSelection(s.display, s.manager, s.saveTargets, None, s.window, s.ownedSince);
        XFlush(s.display);
        const double deadline = RunLoop::now() + timeout;
        while (!s.managerDone && !lostdisplays::isLost(s.display)) {
            processEvents();
            if (s.managerDone) break;
            const double left = deadline - RunLoop::now();
            if (left <= 0) break;
            // Waits at most for the time left and at least 1 ms: with 0.3 s left the poll waits
            // 300 ms.
            pollfd p{ConnectionNumber(s.display), POLLIN, 0};
            ::poll(&p, 1, std::max(1, static_cast<int>(left * 1000)));
        }
    }
    if (s.loop != nullptr && RunLoop::current() == s.loop) s.loop->unwatch(ConnectionNumber(s.display));
    // A lost connection is sent no further requests.
    if (!lostdisplays::isLost(s.display)) XDestroyWindow(s.display, s.window);
    lostdisplays::close(s.display);
    // The fresh state has no display, so open reconnects and the destructor does nothing.
    state_ = std::make_unique<State>();
}

} // namespace platform::saver
