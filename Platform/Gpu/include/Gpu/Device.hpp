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
// Every object made from it belongs to the thread that created the device
// (the context is current there); calls from other threads are refused.
class Device : public std::enable_shared_from_this<Device> {
public:
    // A headless device (surfaceless EGL; offscreen framebuffers only), or
    // null when no OpenGL 4.5 core context can be made.
    static std::shared_ptr<Device> makeHeadless(DeviceOptions options = {});

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::size_t maxBufferLength() const { return options_.maxBufferLength; }
    const char* rendererName() const;

    // Makes this device's context current on the calling thread when it is not.
    void makeCurrent() const;

    bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Logs "<what>: called off the main thread" and stops the program when
    // the caller is not on the thread that owns the device.
    void checkThread(const char* what) const;

    // Blocks until the GPU has finished every command sent so far.
    void waitIdle() const;

    // Per-frame inline data (the set*Bytes calls) goes through this ring.
    UniformRing& uniformRing() const { return *ring_; }
    unsigned emptyVertexArray() const { return emptyVertexArray_; }

private:
    Device() = default;

    DeviceOptions options_;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::thread::id owner_;
    unsigned emptyVertexArray_ = 0;
    std::unique_ptr<UniformRing> ring_;
};

} // namespace platform::gpu
