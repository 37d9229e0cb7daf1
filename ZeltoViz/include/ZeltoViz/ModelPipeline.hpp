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

struct ModelPipelineErrorTag {
    static constexpr const char* name = "ModelPipelineError";
};
using ModelPipelineError = ResourceCreationError<ModelPipelineErrorTag>;

// A small procedural James Webb Space Telescope: sunshield, hexagonal mirror
// and three struts, built in code. Main thread only.
class ModelPipeline {
public:
    // Throws the platform's error when the pipeline does not build, and
    // ModelPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    ModelPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the model when visible; the uniforms come back unchanged. Hidden,
    // it records nothing at all.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms);

    Float3 position{0.0f};  // rendering frame, Earth radii
    float scale = 0.5f;
    bool isVisible = true;

    int indexCount() const { return indexCount_; }
    // Translation to `position` times the uniform `scale`.
    glm::mat4 modelMatrix() const;

    // 86 vertices and 144 indices: sunshield, mirror, struts, in that order.
    static MeshData generateJWSTMesh();

private:
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer_;
    int indexCount_ = 144;
};

} // namespace zelto
