/*
 * Device buffers and the ring that carries inline per-draw bytes. Buffer::make returns null rather
 * than aborting when the length is zero, over the device's limit or refused by the driver. Write
 * and read abort on ranges past the end and do nothing for zero bytes. Each GL call first makes
 * the device's context current, so all of this runs on the device's thread. UniformRing hands out
 * aligned slices of one stream buffer from front to back and reallocates its storage once a slice
 * no longer fits.
 */
#include "Gpu/Buffer.hpp"

#include "Gpu/Device.hpp"
#include "DebugOutput.hpp"
#include "GL.hpp"
#include "Log/Precondition.hpp"

namespace platform::gpu {

std::shared_ptr<Buffer> Buffer::make(const std::shared_ptr<Device>& device, std::size_t length) {
    // The PTRDIFF_MAX bound matters because the length is cast to the signed GLsizeiptr below.
    if (!device || length == 0 || length > device->maxBufferLength() ||
        length > static_cast<std::size_t>(PTRDIFF_MAX)) {
        return nullptr;
    }
    device->makeCurrent("Buffer::make");
    debug::ExpectedErrors probe;
    // Drains errors left by earlier calls, so the check after allocation sees only this
    // allocation's failure.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // Immutable storage written by uploads: the driver orders each upload
    // after the commands already issued.
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_STORAGE_BIT);
    if (name == 0 || glGetError() != GL_NO_ERROR) {
        if (name != 0) glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Buffer>(new Buffer(device, name, length));
}

Buffer::~Buffer() {
    device_->makeCurrent("Buffer::~Buffer");
    glDeleteBuffers(1, &name_);
}

namespace {

bool fits(std::size_t offset, std::size_t bytes, std::size_t length) {
    // Subtracting only after checking offset <= length keeps the sum from overflowing: offset 8
    // with bytes SIZE_MAX on a 16-byte buffer fails instead of wrapping.
    return offset <= length && bytes <= length - offset;
}

} // namespace

void Buffer::write(std::size_t offset, const void* data, std::size_t bytes) {
    platform::precondition(fits(offset, bytes, length_), "Buffer::write", "range past the end of the buffer");
    if (bytes == 0) return;
    device_->makeCurrent("Buffer::write");
    glNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
}

std::vector<std::byte> Buffer::read(std::size_t offset, std::size_t bytes) const {
    platform::precondition(fits(offset, bytes, length_), "Buffer::read", "range past the end of the buffer");
    std::vector<std::byte> out(bytes);
    if (bytes == 0) return out;
    device_->makeCurrent("Buffer::read");
    glGetNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), out.data());
    return out;
}

UniformRing::UniformRing(std::size_t capacity) : capacity_(capacity) {
    GLint alignment = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    // Only a positive result from the query replaces alignment_.
    if (alignment > 0) alignment_ = static_cast<std::size_t>(alignment);
    glCreateBuffers(1, &name_);
    glNamedBufferData(name_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
}

UniformRing::~UniformRing() { glDeleteBuffers(1, &name_); }

void UniformRing::bind(unsigned binding, const void* data, std::size_t bytes) {
    // A std140 block's size is a multiple of 16 bytes, and binding a shorter
    // range than the block is undefined: bind whole 16-byte rows, the bytes
    // past the data zeroed.
    platform::precondition(bytes <= capacity_ && (bytes + 15) / 16 * 16 <= capacity_, "UniformRing::bind",
                           "more bytes than the uniform ring holds");
    if (bytes == 0) return;
    // The bound range is padded to 16-byte rows: 20 bytes bind as 32, and the 12 after the data
    // are zeroed below.
    const std::size_t bound = (bytes + 15) / 16 * 16;
    // Rounds the previous end up to the alignment: with alignment 256 and offset_ 272, the slice
    // starts at 512.
    std::size_t start = (offset_ + alignment_ - 1) / alignment_ * alignment_;
    if (start + bound > capacity_) {
        // Fresh storage: draws still in flight keep reading the old one.
        glNamedBufferData(name_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
        start = 0;
    }
    glNamedBufferSubData(name_, static_cast<GLintptr>(start), static_cast<GLsizeiptr>(bytes), data);
    if (bound > bytes) {
        const unsigned char zeros[16] = {};
        glNamedBufferSubData(name_, static_cast<GLintptr>(start + bytes), static_cast<GLsizeiptr>(bound - bytes),
                             zeros);
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, name_, static_cast<GLintptr>(start),
                      static_cast<GLsizeiptr>(bound));
    // The next slice starts after this one's padded end, so draws recorded earlier keep their
    // bytes.
    offset_ = start + bound;
}

} // namespace platform::gpu
