#pragma once

#include "Gpu/Buffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Error.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A buffer holding exactly the bytes of `values`, or null.
template <typename T>
std::shared_ptr<platform::gpu::Buffer> makeFilledBuffer(const std::shared_ptr<platform::gpu::Device>& device,
                                                        const std::vector<T>& values) {
    auto buffer = makeElementBuffer(device, values.size(), sizeof(T));
    if (buffer) buffer->write(0, values.data(), values.size() * sizeof(T));
    return buffer;
}

// The object, or the stage's own error naming `resource` when there is none.
template <typename Error, typename Pointer>
Pointer required(Pointer object, const char* resource) {
    if (!object) throw Error::resourceCreationFailed(resource);
    return object;
}

// Colour attachment 0 without blending.
inline platform::gpu::ColorAttachmentDescriptor opaque() { return {}; }

// Colour attachment 0 blending colour and alpha with the given factors, both
// operations adding.
inline platform::gpu::ColorAttachmentDescriptor blended(platform::gpu::BlendFactor sourceRGB,
                                                        platform::gpu::BlendFactor destinationRGB,
                                                        platform::gpu::BlendFactor sourceAlpha,
                                                        platform::gpu::BlendFactor destinationAlpha) {
    platform::gpu::ColorAttachmentDescriptor color;
    color.blendingEnabled = true;
    color.sourceRGBBlendFactor = sourceRGB;
    color.destinationRGBBlendFactor = destinationRGB;
    color.sourceAlphaBlendFactor = sourceAlpha;
    color.destinationAlphaBlendFactor = destinationAlpha;
    return color;
}

// Straight alpha blending: colour over what lies behind, alpha accumulating.
inline platform::gpu::ColorAttachmentDescriptor alphaBlended() {
    using platform::gpu::BlendFactor;
    return blended(BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
                   BlendFactor::oneMinusSourceAlpha);
}

// A render pipeline from two functions as found (a missing one is the
// platform's "no ... function"), drawing into the frame's BGRA8 colour and
// 32-bit float depth attachments with the given blending.
inline std::shared_ptr<platform::gpu::RenderPipelineState> makeRenderPipeline(
    const std::shared_ptr<platform::gpu::Device>& device, std::optional<platform::gpu::Function> vertexFunction,
    std::optional<platform::gpu::Function> fragmentFunction, const std::string& label,
    const platform::gpu::ColorAttachmentDescriptor& color) {
    platform::gpu::RenderPipelineDescriptor d;
    d.vertexFunction = std::move(vertexFunction);
    d.fragmentFunction = std::move(fragmentFunction);
    d.label = label;
    d.colorAttachment = color;
    d.colorAttachment.pixelFormat = platform::gpu::PixelFormat::bgra8Unorm;
    d.depthAttachmentPixelFormat = platform::gpu::PixelFormat::depth32Float;
    return platform::gpu::RenderPipelineState::make(device, d);
}

inline std::shared_ptr<platform::gpu::RenderPipelineState> makeRenderPipeline(
    const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
    const std::string& vertexFunction, const std::string& fragmentFunction,
    const platform::gpu::ColorAttachmentDescriptor& color) {
    return makeRenderPipeline(device, library.makeFunction(vertexFunction), library.makeFunction(fragmentFunction),
                              vertexFunction + "/" + fragmentFunction, color);
}

// The named function of the library; the platform's error, naming it, when
// the library has none.
inline platform::gpu::Function requireFunction(const platform::gpu::Library& library, const std::string& name) {
    auto function = library.makeFunction(name);
    if (!function) {
        throw platform::gpu::Error(platform::gpu::Error::Code::functionNotFound,
                                   "function \"" + name + "\" not found in the library");
    }
    return *function;
}

// As makeRenderPipeline, but a missing function is named in the error.
inline std::shared_ptr<platform::gpu::RenderPipelineState> makeNamedRenderPipeline(
    const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
    const std::string& vertexFunction, const std::string& fragmentFunction,
    const platform::gpu::ColorAttachmentDescriptor& color) {
    auto vertex = requireFunction(library, vertexFunction);
    auto fragment = requireFunction(library, fragmentFunction);
    return makeRenderPipeline(device, std::move(vertex), std::move(fragment), vertexFunction + "/" + fragmentFunction,
                              color);
}

} // namespace zelto::detail
