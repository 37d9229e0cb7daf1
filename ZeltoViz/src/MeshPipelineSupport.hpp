#pragma once

#include "ZeltoViz/MeshData.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Error.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <cmath>
#include <memory>
#include <string>

namespace zelto::detail {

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

// A pipeline drawing into the frame's BGRA8 colour and 32-bit float depth
// attachments with the given blending.
inline std::shared_ptr<platform::gpu::RenderPipelineState> makeMeshPipeline(
    const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
    const std::string& vertexFunction, const std::string& fragmentFunction,
    const platform::gpu::ColorAttachmentDescriptor& color) {
    platform::gpu::RenderPipelineDescriptor d;
    d.vertexFunction = requireFunction(library, vertexFunction);
    d.fragmentFunction = requireFunction(library, fragmentFunction);
    d.label = vertexFunction + "/" + fragmentFunction;
    d.colorAttachment = color;
    d.colorAttachment.pixelFormat = platform::gpu::PixelFormat::bgra8Unorm;
    d.depthAttachmentPixelFormat = platform::gpu::PixelFormat::depth32Float;
    return platform::gpu::RenderPipelineState::make(device, d);
}

// A buffer filled once with the bytes of `values`, or null.
template <typename T>
std::shared_ptr<platform::gpu::Buffer> makeFilledBuffer(const std::shared_ptr<platform::gpu::Device>& device,
                                                        const std::vector<T>& values) {
    auto buffer = platform::gpu::Buffer::make(device, values.size() * sizeof(T));
    if (buffer && !buffer->write(0, values.data(), values.size() * sizeof(T))) return nullptr;
    return buffer;
}

// The sphere of the Sun and the Moon: rings from the north pole (+Y, v = 0)
// to the south pole, each with segments + 1 vertices (the seam repeats with
// u = 1), wound clockwise seen from outside.
inline MeshData generateBodySphere(int latitudeRings, int longitudeSegments) {
    MeshData mesh;
    constexpr float pi = 3.1415925f;  // pi rounded toward zero in single precision
    for (int i = 0; i <= latitudeRings; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(latitudeRings);
        const float theta = v * pi;
        for (int j = 0; j <= longitudeSegments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(longitudeSegments);
            const float phi = u * 2.0f * pi;
            const float x = std::cos(phi) * std::sin(theta);
            const float y = std::cos(theta);
            const float z = std::sin(phi) * std::sin(theta);
            mesh.vertices.insert(mesh.vertices.end(), {x, y, z, x, y, z, u, v});
        }
    }
    const auto row = static_cast<std::uint32_t>(longitudeSegments + 1);
    for (int i = 0; i < latitudeRings; ++i) {
        for (int j = 0; j < longitudeSegments; ++j) {
            const std::uint32_t a = static_cast<std::uint32_t>(i) * row + static_cast<std::uint32_t>(j);
            const std::uint32_t b = a + row;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}

} // namespace zelto::detail
