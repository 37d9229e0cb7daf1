/*
 * A mesh drawn at a position and uniform scale, shared by the Sun, Moon and model stages, which
 * differ only in their look, mesh and Error type. The constructor must run on the main thread. It
 * builds the pipeline, depth state and buffers from the look and mesh, and throws Error when the
 * depth state or a buffer cannot be made. encodePlaced puts its placement matrix into the caller's
 * uniforms for its own draw only and restores the old matrix afterwards.
 */
#include "ZeltoViz/MeshPipeline.hpp"

#include "ZeltoViz/PipelineErrors.hpp"
#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"


namespace zelto {

template <typename Error>
MeshPipeline<Error>::MeshPipeline(const std::shared_ptr<platform::gpu::Device>& device,
                                  const platform::gpu::Library& library, const MeshPipelineLook& look,
                                  const MeshData& mesh)
    : owner_(look.owner), cull_(look.cull) {
    platform::dispatch::requireMainThread(owner_);
    pipelineState_ =
        detail::makeNamedRenderPipeline(device, library, look.vertexFunction, look.fragmentFunction, look.color);
    depthStencilState_ =
        detail::required<Error>(platform::gpu::DepthStencilState::make(device, look.depth), "depth stencil state");
    vertexBuffer_ = detail::required<Error>(detail::makeFilledBuffer(device, mesh.vertices), "vertex buffer");
    indexBuffer_ = detail::required<Error>(detail::makeFilledBuffer(device, mesh.indices), "index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());
}

template <typename Error>
glm::mat4 MeshPipeline<Error>::placed(float scale) const {
    // A diagonal of scale resizes the mesh uniformly: a unit-radius mesh is drawn at radius scale,
    // centred on position.
    glm::mat4 m(scale);
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

template <typename Error>
void MeshPipeline<Error>::encodePlaced(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms,
                                       float scale) {
    platform::dispatch::requireMainThread(owner_);
    // An empty mesh draws nothing and leaves the uniforms untouched.
    if (indexCount_ < 1) return;
    // Saved so that stages encoded after this one still see the caller's model matrix.
    const glm::mat4 saved = uniforms.modelMatrix;
    uniforms.modelMatrix = placed(scale);
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(cull_);
    // Winding matters only when faces are culled.
    if (cull_ != platform::gpu::CullMode::none) encoder.setFrontFacingWinding(platform::gpu::Winding::clockwise);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::triangle, static_cast<std::size_t>(indexCount_),
                                  *indexBuffer_, 0);
    uniforms.modelMatrix = saved;
}

// The template is defined in this file, so only these three Error types can be used elsewhere.
template class MeshPipeline<SunPipelineError>;
template class MeshPipeline<MoonPipelineError>;
template class MeshPipeline<ModelPipelineError>;

} // namespace zelto
