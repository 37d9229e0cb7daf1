#include "ZeltoViz/EarthPipeline.hpp"

#include "ZeltoViz/TextureLoader.hpp"
#include "PipelineSupport.hpp"
#include "SphereMesh.hpp"

#include "Dispatch/MainQueue.hpp"


namespace zelto {

using namespace platform::gpu;

EarthPipeline::EarthPipeline(std::shared_ptr<Device> device, const Library& library) : device_(std::move(device)) {
    platform::dispatch::requireMainThread("EarthPipeline");
    pipelineState_ = detail::makeRenderPipeline(device_, library, "earth_vertex", "earth_fragment", detail::opaque());
    depthStencilState_ = detail::required<EarthPipelineError>(
        DepthStencilState::make(device_, {CompareFunction::less, true}), "depth stencil state");

    dayTexture_ = TextureLoader::loadEarthDayTexture(device_);
    if (!dayTexture_) dayTexture_ = TextureLoader::createPlaceholderEarth(device_);
    detail::required<EarthPipelineError>(dayTexture_, "earth texture");

    SamplerDescriptor s;
    s.minFilter = SamplerFilter::linear;
    s.magFilter = SamplerFilter::linear;
    s.mipFilter = SamplerMipFilter::linear;
    s.sAddressMode = SamplerAddressMode::repeat;
    s.tAddressMode = SamplerAddressMode::clampToEdge;
    textureSampler_ = detail::required<EarthPipelineError>(Sampler::make(device_, s), "texture sampler");

    const auto mesh = detail::generateSphere(64, 128);
    vertexBuffer_ =
        detail::required<EarthPipelineError>(detail::makeFilledBuffer(device_, mesh.vertices), "vertex buffer");
    indexBuffer_ =
        detail::required<EarthPipelineError>(detail::makeFilledBuffer(device_, mesh.indices), "index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());
}

void EarthPipeline::encode(RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("EarthPipeline");
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(CullMode::back);
    encoder.setFrontFacingWinding(Winding::clockwise);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&footprintData, sizeof footprintData, 2);
    encoder.setFragmentTexture(dayTexture_.get(), 0);
    encoder.setFragmentSamplerState(textureSampler_.get(), 0);
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, static_cast<std::size_t>(indexCount_), *indexBuffer_, 0);
}

void EarthPipeline::updateFootprint(Float3 satPosition, float active) {
    platform::dispatch::requireMainThread("EarthPipeline");
    footprintData.satPosition = satPosition;
    footprintData.active = active;
}

} // namespace zelto
