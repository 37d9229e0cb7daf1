#pragma once

#include "ZeltoViz/MeshPipeline.hpp"
#include "ZeltoViz/PipelineErrors.hpp"

namespace zelto {

// A small procedural James Webb Space Telescope: sunshield, hexagonal mirror
// and three struts, built in code. Main thread only.
class ModelPipeline : public MeshPipeline<ModelPipelineError> {
public:
    // Throws the platform's error when the pipeline does not build, and
    // ModelPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    ModelPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the model when visible; the uniforms come back unchanged. Hidden,
    // it records nothing at all.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms);

    float scale = 0.5f;
    bool isVisible = true;

    // Translation to `position` times the uniform `scale`.
    glm::mat4 modelMatrix() const { return placed(scale); }

    // 86 vertices and 144 indices: sunshield, mirror, struts, in that order.
    static MeshData generateJWSTMesh();
};

} // namespace zelto
