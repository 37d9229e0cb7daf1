#include "ZeltoViz/MoonPipeline.hpp"

#include "MeshPipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

namespace zelto {

MeshData MoonPipeline::generateSphere(int latitudeRings, int longitudeSegments) {
    return detail::generateBodySphere(latitudeRings, longitudeSegments);
}

MoonPipeline::MoonPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library) {
    platform::dispatch::requireMainThread("MoonPipeline");
    using namespace platform::gpu;
    pipelineState_ = detail::makeMeshPipeline(device, library, "moon_vertex", "moon_fragment", {});
    depthStencilState_ = DepthStencilState::make(device, {CompareFunction::less, true});
    if (!depthStencilState_) throw MoonPipelineError::resourceCreationFailed("depth stencil state");
    const MeshData mesh = generateSphere(48, 48);
    vertexBuffer_ = detail::makeFilledBuffer(device, mesh.vertices);
    if (!vertexBuffer_) throw MoonPipelineError::resourceCreationFailed("vertex buffer");
    indexBuffer_ = detail::makeFilledBuffer(device, mesh.indices);
    if (!indexBuffer_) throw MoonPipelineError::resourceCreationFailed("index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());
}

void MoonPipeline::encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("MoonPipeline");
    const glm::mat4 saved = uniforms.modelMatrix;
    glm::mat4 placed(radius);
    placed[3] = glm::vec4(position, 1.0f);
    uniforms.modelMatrix = placed;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(platform::gpu::CullMode::back);
    encoder.setFrontFacingWinding(platform::gpu::Winding::clockwise);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::triangle, static_cast<std::size_t>(indexCount_),
                                  *indexBuffer_, 0);
    uniforms.modelMatrix = saved;
}

} // namespace zelto
