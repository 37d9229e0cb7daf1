/*
 * Creates GL 4.5 core contexts through EGL with no window surface and ties each Device to the
 * thread that created it. A headless device uses one shared EGL display found on first use;
 * makeOnDisplay creates a config-less context on a given display, makes it current and records the
 * owner thread, the empty vertex array and the uniform ring. Later GL work goes through
 * makeCurrent or requireOwnerThread, which fail a precondition off that thread, and makeCurrent
 * rebinds the context when another one is current.
 */
#include "Gpu/Device.hpp"

#include "Gpu/Buffer.hpp"
#include "DebugOutput.hpp"
#include "GL.hpp"
#include "Log/Precondition.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::gpu {

namespace {

// One EGL display for the process, initialised on first use and kept for
// the process's lifetime: terminating it would take every other device's
// context with it, and would unload the driver.
std::mutex displayMutex;
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

EGLDisplay initialise(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) == EGL_TRUE ? display : EGL_NO_DISPLAY;
}

EGLDisplay acquireDisplay() {
    std::lock_guard lock(displayMutex);
    // A found display is returned as is; a failed lookup leaves sharedDisplay empty, so the next
    // call tries again.
    if (sharedDisplay != EGL_NO_DISPLAY) return sharedDisplay;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    // The surfaceless platform is tried first; initialise turns a display that fails eglInitialize
    // into EGL_NO_DISPLAY so the fallback below runs.
    EGLDisplay display = initialise(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    if (display == EGL_NO_DISPLAY) {
        // No surfaceless platform: the first enumerated device.
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        // At most four devices are enumerated, and only the first is tried.
        EGLDeviceEXT devices[4];
        EGLint count = 0;
        if (queryDevices != nullptr && queryDevices(4, devices, &count) == EGL_TRUE && count > 0) {
            display = initialise(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr));
        }
    }
    sharedDisplay = display;
    return display;
}

} // namespace

std::shared_ptr<Device> Device::makeHeadless(DeviceOptions options) {
    EGLDisplay display = acquireDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    return makeOnDisplay(display, options);
}

std::shared_ptr<Device> Device::makeOnDisplay(void* eglDisplay, DeviceOptions options) {
    EGLDisplay display = eglDisplay;
    // eglBindAPI is per thread, so desktop OpenGL is selected on the calling thread before the
    // context is made.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
#ifdef ZELTO_GL_DEBUG
                                 EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
#endif
                                 EGL_NONE};
    // No config and no shared context: the context is made current below with no draw or read
    // surface.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return nullptr;
    // Creation must leave the context current on this thread, since finishCreation issues GL calls
    // and records this thread as the owner.
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        eglDestroyContext(display, context);
        return nullptr;
    }
    std::shared_ptr<Device> device(new Device());
    device->options_ = options;
    device->display_ = display;
    device->context_ = context;
    device->finishCreation();
    return device;
}

void Device::finishCreation() {
    // From here on every GL call for this device must come from this thread.
    owner_ = std::this_thread::get_id();
    // Depth runs 0..1 in clip space, as the projections are written.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Kept for the device's lifetime and bound by render passes, which draw without vertex
    // attributes.
    glCreateVertexArrays(1, &emptyVertexArray_);
    ring_ = std::make_unique<UniformRing>(std::size_t{4} << 20);
    debug::enableOutput();
}

Device::~Device() {
    if (context_ == nullptr) return;
    makeCurrent("Device::~Device");
    // The ring and the vertex array are released while this context is current, before it is
    // unbound and destroyed.
    ring_.reset();
    if (emptyVertexArray_ != 0) glDeleteVertexArrays(1, &emptyVertexArray_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

const char* Device::rendererName() const {
    makeCurrent("Device::rendererName");
    // The string belongs to the GL implementation, not to the caller.
    return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

void Device::requireOwnerThread(const char* call) const {
    platform::precondition(std::this_thread::get_id() == owner_, call != nullptr ? call : "Device",
                           "called off the thread that owns the GL device");
}

void Device::makeCurrent(const char* call) const {
    requireOwnerThread(call);
    // Rebinds only when another context, or none, is current on this thread.
    if (eglGetCurrentContext() != context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
}

void Device::waitIdle() const {
    makeCurrent("Device::waitIdle");
    // glFinish blocks until every command on this context has finished.
    glFinish();
}

} // namespace platform::gpu
