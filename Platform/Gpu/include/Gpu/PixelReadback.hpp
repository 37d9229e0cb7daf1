#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::gpu {

class Device;
class RenderTarget;

// An asynchronous copy of a render target's picture: the copy is queued
// behind the commands already sent and lands in a pixel-buffer object, and a
// fence tells when it is there, so nobody waits for the GPU. Made, polled and
// released on the device's thread.
class PixelReadback {
public:
    // Queues the copy of the target's colour attachment; null when the pixel
    // buffer or the fence cannot be made.
    static std::unique_ptr<PixelReadback> start(const std::shared_ptr<Device>& device, const RenderTarget& target);

    ~PixelReadback();
    PixelReadback(const PixelReadback&) = delete;
    PixelReadback& operator=(const PixelReadback&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // True once the copy has landed; never blocks.
    bool isComplete();
    // The picture, rows top to bottom, BGRA; empty until complete or when
    // the buffer cannot be mapped.
    std::vector<std::uint8_t> pixels();

private:
    PixelReadback() = default;

    std::shared_ptr<Device> device_;
    unsigned buffer_ = 0;
    void* fence_ = nullptr;
    bool complete_ = false;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform::gpu
