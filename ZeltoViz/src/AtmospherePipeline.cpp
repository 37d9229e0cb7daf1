#include "ZeltoViz/AtmospherePipeline.hpp"

#include "SphereMesh.hpp"

#include "Dispatch/MainQueue.hpp"

#include <climits>

namespace zelto {

using namespace platform::gpu;

AtmospherePipeline::AtmospherePipeline(std::shared_ptr<Device> device, const Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("AtmospherePipeline");
    RenderPipelineDescriptor d;
    d.vertexFunction = library.makeFunction("atmosphere_vertex");
    d.fragmentFunction = library.makeFunction("atmosphere_fragment");
    d.label = "atmosphere_vertex/atmosphere_fragment";
    d.colorAttachment.pixelFormat = PixelFormat::bgra8Unorm;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = BlendFactor::sourceAlpha;
    d.colorAttachment.destinationRGBBlendFactor = BlendFactor::oneMinusSourceAlpha;
    d.colorAttachment.rgbBlendOperation = BlendOperation::add;
    d.colorAttachment.sourceAlphaBlendFactor = BlendFactor::sourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = BlendFactor::oneMinusSourceAlpha;
    d.colorAttachment.alphaBlendOperation = BlendOperation::add;
    d.depthAttachmentPixelFormat = PixelFormat::depth32Float;
    pipelineState_ = RenderPipelineState::make(device_, d);

    depthStencilState_ = DepthStencilState::make(device_, {CompareFunction::less, false});
    if (!depthStencilState_) throw AtmospherePipelineError::resourceCreationFailed("depth stencil state");

    const auto mesh = detail::generateSphere(48, 96, 1.025f);
    vertexBuffer_ = Buffer::make(device_, mesh.vertices.size() * sizeof(float));
    if (!vertexBuffer_ || !vertexBuffer_->write(0, mesh.vertices.data(), mesh.vertices.size() * sizeof(float))) {
        throw AtmospherePipelineError::resourceCreationFailed("vertex buffer");
    }
    indexBuffer_ = Buffer::make(device_, mesh.indices.size() * sizeof(std::uint32_t));
    if (!indexBuffer_ ||
        !indexBuffer_->write(0, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t))) {
        throw AtmospherePipelineError::resourceCreationFailed("index buffer");
    }
    indexCount_ = static_cast<int>(mesh.indices.size());
}

void AtmospherePipeline::encode(RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("AtmospherePipeline");
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    // Only the inside of the shell: the far half, around the Earth's limb.
    encoder.setCullMode(CullMode::front);
    encoder.setFrontFacingWinding(Winding::clockwise);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, static_cast<std::size_t>(indexCount_), *indexBuffer_, 0);
}

} // namespace zelto
