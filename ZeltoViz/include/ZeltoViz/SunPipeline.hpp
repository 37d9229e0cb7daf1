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

struct SunPipelineErrorTag {
    static constexpr const char* name = "SunPipelineError";
};
using SunPipelineError = ResourceCreationError<SunPipelineErrorTag>;

// The Sun: a glowing sphere of 18 Earth radii, blended additively, writing no
// depth. Main thread only.
class SunPipeline {
public:
    // Distance from the Earth's centre at which the Sun is drawn (Earth radii).
    static constexpr float renderDistance = 450.0f;
    static constexpr float radius = 18.0f;

    // Throws the platform's error when the pipeline does not build, and
    // SunPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    SunPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the sphere at `position`; the uniforms' model matrix is replaced
    // for the draw and restored, bit for bit, before returning.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms);

    // Centre in the rendering frame (Earth radii).
    Float3 position{0.0f};

    int indexCount() const { return indexCount_; }
    const platform::gpu::Buffer& vertexBuffer() const { return *vertexBuffer_; }

    // 16 rings x 16 segments for the Sun.
    static MeshData generateSphere(int latitudeRings, int longitudeSegments);

private:
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer_;
    int indexCount_ = 0;
};

} // namespace zelto
