#include "LostDisplays.hpp"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <poll.h>

namespace platform::saver::lostdisplays {

namespace {

std::mutex mutex;
std::map<Display*, bool> displays;  // registered and open, and whether lost
XIOErrorHandler previous = nullptr;

// Process-wide, called first on a break (from any Xlib call, on the thread
// that made it). Ours are marked; any other display goes on as before.
int onBreak(Display* display) {
    try {
        std::lock_guard lock(mutex);
        if (auto it = displays.find(display); it != displays.end()) {
            it->second = true;
            return 0;
        }
    } catch (...) {
        return 0;  // nothing may leave a C callback
    }
    return previous != nullptr ? previous(display) : 0;
}

// Xlib's default here is exit(1); returning lets the call that met the break return.
void carryOn(Display*, void*) {}

void markLost(Display* display) {
    std::lock_guard lock(mutex);
    if (auto it = displays.find(display); it != displays.end()) it->second = true;
}

} // namespace

void survive(Display* display) {
    if (display == nullptr) return;
    static std::once_flag once;
    std::call_once(once, [] { previous = XSetIOErrorHandler(onBreak); });
    {
        std::lock_guard lock(mutex);
        displays[display] = false;
    }
    XSetIOErrorExitHandler(display, carryOn, nullptr);
}

void close(Display* display) {
    if (isLost(display)) return;  // its entry keeps it
    XCloseDisplay(display);
    std::lock_guard lock(mutex);
    displays.erase(display);
}

bool isLost(Display* display) {
    if (display == nullptr) return true;
    {
        std::lock_guard lock(mutex);
        if (auto it = displays.find(display); it != displays.end() && it->second) return true;
    }
    // Hang-up, error and a closed descriptor are reported whatever is asked.
    pollfd p{ConnectionNumber(display), 0, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
    markLost(display);
    return true;
}

} // namespace platform::saver::lostdisplays
