#pragma once

#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Texture.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::gpu {

class Device;
class SurfaceView;

struct Size {
    double width = 0;
    double height = 0;
};

// What a surface view asks of whoever draws into it.
class SurfaceViewDelegate {
public:
    virtual ~SurfaceViewDelegate() = default;
    virtual void drawableSizeWillChange(SurfaceView& view, Size size) = 0;
    virtual void draw(SurfaceView& view) = 0;
};

// The image a frame renders into; presenting hands it to the screen.
class Drawable {
public:
    explicit Drawable(std::shared_ptr<RenderTarget> target) : target_(std::move(target)) {}
    virtual ~Drawable() = default;
    const std::shared_ptr<RenderTarget>& target() const { return target_; }
    const std::shared_ptr<Texture>& texture() const { return target_->colorTexture(); }
    virtual void present() {}

private:
    std::shared_ptr<RenderTarget> target_;
};

// A view drawn only on explicit request: it owns the drawable, the pass
// settings (clear colour and depth) and a delegate that draws. The device and
// the delegate can be taken away and given back.
class SurfaceView {
public:
    virtual ~SurfaceView() = default;

    const std::shared_ptr<Device>& device() const { return device_; }
    void setDevice(std::shared_ptr<Device> device) { device_ = std::move(device); }
    // Not owned; the delegate must outlive its registration.
    SurfaceViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SurfaceViewDelegate* delegate) { delegate_ = delegate; }

    ClearColor clearColor;
    double clearDepth = 1.0;

    virtual Size drawableSize() const = 0;
    // Null when there is nothing to draw into.
    virtual Drawable* currentDrawable() = 0;
    // The pass that renders into the current drawable, clearing colour and depth.
    std::optional<RenderPassDescriptor> currentRenderPassDescriptor();

    // One explicit draw through the delegate.
    void draw();

private:
    std::shared_ptr<Device> device_;
    SurfaceViewDelegate* delegate_ = nullptr;
};

// A headless view rendering into an offscreen framebuffer.
class OffscreenSurfaceView : public SurfaceView {
public:
    OffscreenSurfaceView(std::shared_ptr<Device> device, int width, int height);

    Size drawableSize() const override;
    Drawable* currentDrawable() override;
    // Resizes the framebuffer and tells the delegate.
    void setDrawableSize(int width, int height);

    // The last frame's pixels, rows top to bottom, BGRA.
    std::vector<std::uint8_t> readPixels() const;

private:
    std::shared_ptr<Device> owner_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Drawable> drawable_;
};

} // namespace platform::gpu
