#pragma once

#include "Gpu/Buffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelto::detail {

// Capacity for `needed` elements in a buffer that grows geometrically and
// never shrinks: max(minimum, needed, twice the current capacity).
inline std::size_t grownCapacity(std::size_t minimum, std::size_t needed, std::size_t current) {
    std::size_t doubled = current > SIZE_MAX / 2 ? SIZE_MAX : current * 2;
    return std::max({minimum, needed, doubled});
}

// A buffer of capacity x stride bytes, or null when that cannot be made
// (including a byte count that would overflow).
inline std::shared_ptr<platform::gpu::Buffer> makeElementBuffer(const std::shared_ptr<platform::gpu::Device>& device,
                                                                std::size_t capacity, std::size_t stride) {
    if (capacity == 0 || capacity > SIZE_MAX / stride) return nullptr;
    return platform::gpu::Buffer::make(device, capacity * stride);
}

// Makes sure `buffer` holds `needed` elements, growing it (and `capacity`)
// when it does not; false when the larger buffer cannot be made (the old
// one then stays as it was).
inline bool reserveElements(const std::shared_ptr<platform::gpu::Device>& device,
                            std::shared_ptr<platform::gpu::Buffer>& buffer, int& capacity, std::size_t needed,
                            std::size_t minimum, std::size_t stride) {
    if (buffer && static_cast<std::size_t>(capacity) >= needed) return true;
    const std::size_t grown =
        std::min(grownCapacity(minimum, needed, static_cast<std::size_t>(capacity)), static_cast<std::size_t>(INT_MAX));
    if (grown < needed) return false;
    auto fresh = makeElementBuffer(device, grown, stride);
    if (!fresh) return false;
    buffer = std::move(fresh);
    capacity = static_cast<int>(grown);
    return true;
}

// A render pipeline drawing into the frame's BGRA8 colour and 32-bit float
// depth attachments with straight alpha blending.
inline std::shared_ptr<platform::gpu::RenderPipelineState> makeAlphaBlendedPipeline(
    const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
    const std::string& vertexFunction, const std::string& fragmentFunction) {
    using namespace platform::gpu;
    RenderPipelineDescriptor d;
    d.vertexFunction = library.makeFunction(vertexFunction);
    d.fragmentFunction = library.makeFunction(fragmentFunction);
    d.label = vertexFunction + "/" + fragmentFunction;
    d.colorAttachment.pixelFormat = PixelFormat::bgra8Unorm;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = BlendFactor::sourceAlpha;
    d.colorAttachment.destinationRGBBlendFactor = BlendFactor::oneMinusSourceAlpha;
    d.colorAttachment.sourceAlphaBlendFactor = BlendFactor::one;
    d.colorAttachment.destinationAlphaBlendFactor = BlendFactor::oneMinusSourceAlpha;
    d.depthAttachmentPixelFormat = PixelFormat::depth32Float;
    return RenderPipelineState::make(device, d);
}

} // namespace zelto::detail
