#pragma once

#include "ZeltoViz/MeshData.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>

namespace zelto {

// How a mesh stage draws: its functions, blending, depth test and culling.
struct MeshPipelineLook {
    const char* owner = "";  // the stage's name, for its main-thread checks
    const char* vertexFunction = "";
    const char* fragmentFunction = "";
    platform::gpu::ColorAttachmentDescriptor color;
    platform::gpu::DepthStencilDescriptor depth;
    platform::gpu::CullMode cull = platform::gpu::CullMode::back;
};

// What the Sun, the Moon and the spacecraft model share: one indexed mesh,
// uploaded once, drawn at `position` scaled uniformly. `Error` is the
// stage's own error type. Main thread only.
template <typename Error>
class MeshPipeline {
public:
    // Centre in the rendering frame (Earth radii).
    Float3 position{0.0f};

    int indexCount() const { return indexCount_; }
    const platform::gpu::Buffer& vertexBuffer() const { return *vertexBuffer_; }

protected:
    // Throws the platform's error when the pipeline does not build, and
    // Error ("depth stencil state", "vertex buffer", "index buffer").
    MeshPipeline(const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
                 const MeshPipelineLook& look, const MeshData& mesh);

    // Translation to `position` times `scale`.
    glm::mat4 placed(float scale) const;
    // Draws the mesh placed at `position` with `scale`; the uniforms' model
    // matrix is replaced for the draw and restored, bit for bit, afterwards.
    void encodePlaced(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms, float scale);

    const char* owner() const { return owner_; }

private:
    const char* owner_;
    platform::gpu::CullMode cull_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer_;
    int indexCount_ = 0;
};

// The sphere of the Sun and the Moon, of radius 1: rings from the north pole
// (+Y, v = 0) to the south pole, each with segments + 1 vertices (the seam
// repeats with u = 1), wound clockwise seen from outside.
MeshData bodySphere(int latitudeRings, int longitudeSegments);

} // namespace zelto
