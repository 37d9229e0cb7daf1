#pragma once

// Top-level windows of a test's virtual X server, found by their titles.
// Include after gtest: Xlib's macros (None, Bool) clash with its names. The
// test program links X11.

#include <chrono>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace testsupport {

// The first top-level window titled `title` (and viewable, when `mapped`); 0 when there is none.
inline ::Window topLevelWindow(Display* display, const std::string& title, bool mapped = false) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            XWindowAttributes attributes;
            if (title == name &&
                (!mapped || (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                             attributes.map_state == IsViewable)))
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// That window, looked for every 50 ms for up to `seconds`; 0 when none came.
inline ::Window awaitTopLevelWindow(Display* display, const std::string& title, double seconds, bool mapped = false) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (const ::Window window = topLevelWindow(display, title, mapped)) return window;
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace testsupport
