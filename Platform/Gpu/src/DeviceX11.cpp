#include "Gpu/Device.hpp"

#include "Gpu/Buffer.hpp"
#include "GL.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <map>
#include <mutex>

namespace platform::gpu {

namespace {

// One EGL display per X connection, kept for the process's lifetime like the
// headless one: terminating it would take the other devices' contexts along.
std::mutex x11DisplaysMutex;
std::map<void*, EGLDisplay> x11Displays;

bool hasExtension(EGLDisplay display, const char* name) {
    const char* list = eglQueryString(display, EGL_EXTENSIONS);
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    }
    return false;
}

EGLDisplay acquireX11Display(void* xDisplay) {
    std::lock_guard lock(x11DisplaysMutex);
    if (auto it = x11Displays.find(xDisplay); it != x11Displays.end()) return it->second;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, xDisplay, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) return EGL_NO_DISPLAY;
    // Frames are drawn offscreen and copied into a window surface; both need
    // a context that is not tied to one config, current without a surface.
    if (!hasExtension(display, "EGL_KHR_no_config_context") && !hasExtension(display, "EGL_MESA_configless_context"))
        return EGL_NO_DISPLAY;
    if (!hasExtension(display, "EGL_KHR_surfaceless_context")) return EGL_NO_DISPLAY;
    x11Displays[xDisplay] = display;
    return display;
}

} // namespace

std::shared_ptr<Device> Device::makeForX11Display(void* xDisplay, DeviceOptions options) {
    if (xDisplay == nullptr) return nullptr;
    EGLDisplay display = acquireX11Display(xDisplay);
    if (display == EGL_NO_DISPLAY) return nullptr;
    return makeOnDisplay(display, options);
}

} // namespace platform::gpu
