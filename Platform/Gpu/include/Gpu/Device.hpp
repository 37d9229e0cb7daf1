#pragma once

#include <cstddef>
#include <memory>
#include <thread>

namespace platform::gpu {

struct DeviceOptions {
    // Largest buffer the device hands out; larger requests fail like an
    // exhausted device would (tests lower it to reach that path).
    std::size_t maxBufferLength = std::size_t{1} << 30;
};

class UniformRing;

// The graphics device: an EGL display with an OpenGL 4.5 core context.
// Every object made from it must be used and released on the thread that
// created the device (its context is current there); a GL call from another
// thread aborts with a line naming the call.
class Device : public std::enable_shared_from_this<Device> {
public:
    // A headless device (surfaceless EGL; offscreen framebuffers only), or
    // null when no OpenGL 4.5 core context can be made.
    static std::shared_ptr<Device> makeHeadless(DeviceOptions options = {});
    // A device on an X11 connection (`xDisplay` is the connection's Display*)
    // whose context can be bound to any EGL window surface of that
    // connection, or null when no OpenGL 4.5 core context can be made there.
    static std::shared_ptr<Device> makeForX11Display(void* xDisplay, DeviceOptions options = {});

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::size_t maxBufferLength() const { return options_.maxBufferLength; }
    const char* rendererName() const;

    // Makes this device's context current on the calling thread when it is
    // not; `call` names the operation for the thread check.
    void makeCurrent(const char* call = "Device::makeCurrent") const;

    // Aborts with a line on standard error naming `call` when the calling
    // thread is not the one that created the device.
    void requireOwnerThread(const char* call) const;

    // Blocks until the GPU has finished every command sent so far.
    void waitIdle() const;

    // Per-frame inline data (the set*Bytes calls) goes through this ring.
    UniformRing& uniformRing() const { return *ring_; }
    unsigned emptyVertexArray() const { return emptyVertexArray_; }

private:
    Device() = default;
    // The GL state every device starts from, with its context current:
    // 0..1 clip depth, the empty vertex array, the uniform ring, and debug
    // output in debug builds.
    void finishCreation();
    // An OpenGL 4.5 core context on an initialised EGL display, current
    // without a surface, wrapped as a finished device; null when it cannot be made.
    static std::shared_ptr<Device> makeOnDisplay(void* eglDisplay, DeviceOptions options);

    std::thread::id owner_ = std::this_thread::get_id();
    DeviceOptions options_;
    void* display_ = nullptr;
    void* context_ = nullptr;
    unsigned emptyVertexArray_ = 0;
    std::unique_ptr<UniformRing> ring_;
};

} // namespace platform::gpu
