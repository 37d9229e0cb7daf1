#include "Gpu/Device.hpp"

#include "Gpu/Buffer.hpp"
#include "GL.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace platform::gpu {

namespace {

// One EGL display for the process, initialised while any device lives:
// terminating it would take every other device's context with it.
std::mutex displayMutex;
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;
int displayUsers = 0;

EGLDisplay acquireDisplay() {
    std::lock_guard lock(displayMutex);
    if (displayUsers > 0) {
        ++displayUsers;
        return sharedDisplay;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        // No surfaceless platform: the first enumerated device.
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[4];
        EGLint count = 0;
        if (queryDevices == nullptr || queryDevices(4, devices, &count) != EGL_TRUE || count < 1) {
            return EGL_NO_DISPLAY;
        }
        display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
        if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
            return EGL_NO_DISPLAY;
        }
    }
    sharedDisplay = display;
    displayUsers = 1;
    return display;
}

void releaseDisplay() {
    std::lock_guard lock(displayMutex);
    if (displayUsers > 0 && --displayUsers == 0) {
        eglTerminate(sharedDisplay);
        eglReleaseThread();
        sharedDisplay = EGL_NO_DISPLAY;
    }
}

} // namespace

std::shared_ptr<Device> Device::makeHeadless(DeviceOptions options) {
    EGLDisplay display = acquireDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        releaseDisplay();
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        releaseDisplay();
        return nullptr;
    }
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        eglDestroyContext(display, context);
        releaseDisplay();
        return nullptr;
    }
    std::shared_ptr<Device> device(new Device());
    device->options_ = options;
    device->display_ = display;
    device->context_ = context;
    // Depth runs 0..1 in clip space, as the projections are written.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glCreateVertexArrays(1, &device->emptyVertexArray_);
    device->ring_ = std::make_unique<UniformRing>(std::size_t{4} << 20);
    return device;
}

Device::~Device() {
    if (context_ == nullptr) return;
    makeCurrent();
    ring_.reset();
    if (emptyVertexArray_ != 0) glDeleteVertexArrays(1, &emptyVertexArray_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    releaseDisplay();
}

const char* Device::rendererName() const {
    makeCurrent();
    return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

void Device::makeCurrent() const {
    if (eglGetCurrentContext() != context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
}

void Device::waitIdle() const {
    makeCurrent();
    glFinish();
}

} // namespace platform::gpu
