/*
 * Gives each view a render pass built on its current drawable. The offscreen view backs that
 * drawable with one render target of the requested size. A pass clears both colour and depth to
 * the view's clearColor and clearDepth, so every pass starts from an empty frame. The offscreen
 * view rebuilds its drawable on each size change and tells the delegate afterwards.
 */
#include "Gpu/SurfaceView.hpp"

#include "Gpu/Device.hpp"

namespace platform::gpu {

std::optional<RenderPassDescriptor> SurfaceView::currentRenderPassDescriptor() {
    Drawable* drawable = currentDrawable();
    // With no drawable, as in a view with a zero width or height, there is no pass to give.
    if (drawable == nullptr) return std::nullopt;
    RenderPassDescriptor pass;
    pass.target = drawable->target();
    pass.colorLoadAction = LoadAction::clear;
    pass.clearColor = clearColor;
    pass.depthLoadAction = LoadAction::clear;
    pass.clearDepth = clearDepth;
    return pass;
}

void SurfaceView::draw() {
    if (delegate_ != nullptr) delegate_->draw(*this);
}

OffscreenSurfaceView::OffscreenSurfaceView(std::shared_ptr<Device> device, int width, int height)
    : owner_(device) {
    setDevice(std::move(device));
    setDrawableSize(width, height);
}

Size OffscreenSurfaceView::drawableSize() const {
    // Reports zero while the drawable is missing, e.g. after a 0 x 10 size or a failed target,
    // even though width_ and height_ keep the requested numbers.
    return drawable_ ? Size{static_cast<double>(width_), static_cast<double>(height_)} : Size{};
}

Drawable* OffscreenSurfaceView::currentDrawable() { return drawable_.get(); }

void OffscreenSurfaceView::setDrawableSize(int width, int height) {
    width_ = width;
    height_ = height;
    drawable_.reset();
    if (width > 0 && height > 0) {
        if (auto target = RenderTarget::make(owner_, width, height)) {
            drawable_ = std::make_unique<Drawable>(std::move(target));
        }
    }
    if (delegate() != nullptr) delegate()->drawableSizeWillChange(*this, drawableSize());
}

std::vector<std::uint8_t> OffscreenSurfaceView::readPixels() const {
    if (!drawable_) return {};
    return drawable_->target()->readPixels();
}

} // namespace platform::gpu
