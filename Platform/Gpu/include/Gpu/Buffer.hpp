#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::gpu {

class Device;

// A GPU buffer of fixed length. Writes are uploads ordered after every
// command already issued, so the CPU never changes data a pending draw or
// dispatch still reads.
class Buffer {
public:
    // Null when the length is 0, exceeds the device's maximum or the driver
    // cannot allocate it.
    static std::shared_ptr<Buffer> make(const std::shared_ptr<Device>& device, std::size_t length);

    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    unsigned name() const { return name_; }

    // Copies bytes in at offset. The range must lie inside the buffer (a
    // range past its end aborts: the caller sized the buffer).
    void write(std::size_t offset, const void* data, std::size_t bytes);
    // Reads bytes back (waits for the GPU); the range must lie inside the buffer.
    std::vector<std::byte> read(std::size_t offset, std::size_t bytes) const;

private:
    Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length)
        : device_(std::move(device)), name_(name), length_(length) {}

    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
    std::size_t length_ = 0;
};

// Bytes bound inline for one draw or dispatch: each call takes a fresh slice
// of a streaming buffer, so earlier draws keep their own values.
class UniformRing {
public:
    explicit UniformRing(std::size_t capacity);
    ~UniformRing();
    UniformRing(const UniformRing&) = delete;
    UniformRing& operator=(const UniformRing&) = delete;

    // Binds the bytes as uniform block `binding`. More bytes than the ring
    // holds abort: no uniform block is that large.
    void bind(unsigned binding, const void* data, std::size_t bytes);

private:
    unsigned name_ = 0;
    std::size_t capacity_ = 0;
    std::size_t offset_ = 0;
    std::size_t alignment_ = 256;
};

} // namespace platform::gpu
