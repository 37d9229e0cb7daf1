/*
 * Copies a render target's colour attachment 0 into a GL buffer without stalling, then lets the
 * caller poll for the copy and fetch the pixels. start queues the read into a pack buffer and
 * places a fence behind it; isComplete polls the fence without waiting and remembers success.
 * pixels maps the buffer and returns the rows flipped top to bottom, 4 bytes per pixel in BGRA
 * order. Every call uses the device's context and so its owner thread.
 */
#include "Gpu/PixelReadback.hpp"

#include "Gpu/Device.hpp"
#include "Gpu/Texture.hpp"
#include "GL.hpp"

#include <cstring>

namespace platform::gpu {

std::unique_ptr<PixelReadback> PixelReadback::start(const std::shared_ptr<Device>& device, const RenderTarget& target) {
    // A missing device or an empty target gives no readback.
    if (!device || target.width() <= 0 || target.height() <= 0) return nullptr;
    device->makeCurrent();
    std::unique_ptr<PixelReadback> readback(new PixelReadback());
    readback->device_ = device;
    readback->width_ = target.width();
    readback->height_ = target.height();
    // 4 bytes per pixel: a 640 × 480 target needs 1,228,800 bytes.
    const auto bytes = static_cast<GLsizeiptr>(readback->width_) * readback->height_ * 4;
    // Pending errors are drained so the check after allocation reports only the allocation's own
    // failure.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateBuffers(1, &readback->buffer_);
    glNamedBufferStorage(readback->buffer_, bytes, nullptr, GL_MAP_READ_BIT);
    // Returning null drops readback, whose destructor deletes any buffer already created.
    if (readback->buffer_ == 0 || glGetError() != GL_NO_ERROR) return nullptr;

    // The read framebuffer binding is saved and restored below so the caller's binding is
    // unchanged.
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, readback->buffer_);
    // Rows of 4-byte pixels are always 4-aligned and a row length of 0 means the read width, so
    // rows land tightly packed in the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound the copy is queued, not waited for.
    glReadPixels(0, 0, readback->width_, readback->height_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    readback->fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (readback->fence_ == nullptr) return nullptr;
    // Sends the copy and the fence on their way.
    glFlush();
    return readback;
}

PixelReadback::~PixelReadback() {
    if (!device_) return;
    device_->makeCurrent();
    if (fence_ != nullptr) glDeleteSync(static_cast<GLsync>(fence_));
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
}

bool PixelReadback::isComplete() {
    if (complete_) return true;
    if (fence_ == nullptr) return false;
    device_->makeCurrent();
    // A zero timeout makes this a poll that never blocks; once signalled, the result is cached and
    // the fence is not asked again.
    const GLenum status = glClientWaitSync(static_cast<GLsync>(fence_), 0, 0);
    complete_ = status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
    return complete_;
}

std::vector<std::uint8_t> PixelReadback::pixels() {
    // Returns empty both while the copy is pending and when mapping fails.
    if (!isComplete()) return {};
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height_);
    device_->makeCurrent();
    const auto* mapped = static_cast<const std::uint8_t*>(
        glMapNamedBufferRange(buffer_, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT));
    if (mapped == nullptr) return {};
    // The framebuffer's first row is the bottom of the picture.
    std::vector<std::uint8_t> out(bytes);
    // Row order is reversed: with height 3, output row 0 comes from buffer row 2 and output row 2
    // from buffer row 0.
    for (int row = 0; row < height_; ++row) {
        std::memcpy(out.data() + rowBytes * static_cast<std::size_t>(row),
                    mapped + rowBytes * static_cast<std::size_t>(height_ - 1 - row), rowBytes);
    }
    glUnmapNamedBuffer(buffer_);
    return out;
}

} // namespace platform::gpu
