#include "ZeltoViz/SunPipeline.hpp"

#include "MeshPipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

namespace zelto {

namespace {

// Translation to the centre times a uniform scale.
glm::mat4 placed(Float3 position, float scale) {
    glm::mat4 m(scale);
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

} // namespace

MeshData SunPipeline::generateSphere(int latitudeRings, int longitudeSegments) {
    return detail::generateBodySphere(latitudeRings, longitudeSegments);
}

SunPipeline::SunPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library) {
    platform::dispatch::requireMainThread("SunPipeline");
    using namespace platform::gpu;
    // Additive: the glow only ever brightens what lies behind it.
    ColorAttachmentDescriptor color;
    color.blendingEnabled = true;
    color.sourceRGBBlendFactor = BlendFactor::sourceAlpha;
    color.destinationRGBBlendFactor = BlendFactor::one;
    color.sourceAlphaBlendFactor = BlendFactor::one;
    color.destinationAlphaBlendFactor = BlendFactor::one;
    pipelineState_ = detail::makeMeshPipeline(device, library, "sun_vertex", "sun_fragment", color);
    depthStencilState_ = DepthStencilState::make(device, {CompareFunction::less, false});
    if (!depthStencilState_) throw SunPipelineError::resourceCreationFailed("depth stencil state");
    const MeshData mesh = generateSphere(16, 16);
    vertexBuffer_ = detail::makeFilledBuffer(device, mesh.vertices);
    if (!vertexBuffer_) throw SunPipelineError::resourceCreationFailed("vertex buffer");
    indexBuffer_ = detail::makeFilledBuffer(device, mesh.indices);
    if (!indexBuffer_) throw SunPipelineError::resourceCreationFailed("index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());
}

void SunPipeline::encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("SunPipeline");
    if (indexCount_ < 1) return;
    const glm::mat4 saved = uniforms.modelMatrix;
    uniforms.modelMatrix = placed(position, radius);
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(platform::gpu::CullMode::none);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::triangle, static_cast<std::size_t>(indexCount_),
                                  *indexBuffer_, 0);
    uniforms.modelMatrix = saved;
}

} // namespace zelto
