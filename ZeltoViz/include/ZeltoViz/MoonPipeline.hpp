#pragma once

#include "ZeltoViz/MeshData.hpp"
#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>

namespace zelto {

struct MoonPipelineErrorTag {
    static constexpr const char* name = "MoonPipelineError";
};
using MoonPipelineError = ResourceCreationError<MoonPipelineErrorTag>;

// The Moon: an opaque sphere of 0.27 Earth radii, lit by the Sun and writing
// depth. Main thread only.
class MoonPipeline {
public:
    static constexpr float radius = 0.27f;

    // Throws the platform's error when the pipeline does not build, and
    // MoonPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    MoonPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the sphere at `position`; the uniforms' model matrix is replaced
    // for the draw and restored, bit for bit, before returning.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms);

    // Centre in the rendering frame (Earth radii).
    Float3 position{0.0f};

    int indexCount() const { return indexCount_; }
    const platform::gpu::Buffer& vertexBuffer() const { return *vertexBuffer_; }

    // 48 rings x 48 segments for the Moon.
    static MeshData generateSphere(int latitudeRings, int longitudeSegments);

private:
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer_;
    int indexCount_ = 0;
};

} // namespace zelto
