#include "ZeltoViz/EarthPipeline.hpp"

#include "ZeltoViz/TextureLoader.hpp"
#include "SphereMesh.hpp"

#include "Dispatch/MainQueue.hpp"

#include <climits>

namespace zelto {

namespace {

using namespace platform::gpu;

// A buffer holding exactly the bytes of `values`, or null.
template <typename T>
std::shared_ptr<Buffer> makeFilledBuffer(const std::shared_ptr<Device>& device, const std::vector<T>& values) {
    if (values.size() > SIZE_MAX / sizeof(T)) return nullptr;
    auto buffer = Buffer::make(device, values.size() * sizeof(T));
    if (!buffer || !buffer->write(0, values.data(), values.size() * sizeof(T))) return nullptr;
    return buffer;
}

} // namespace

EarthPipeline::EarthPipeline(std::shared_ptr<Device> device, const Library& library) : device_(std::move(device)) {
    platform::dispatch::requireMainThread("EarthPipeline");
    RenderPipelineDescriptor d;
    d.vertexFunction = library.makeFunction("earth_vertex");
    d.fragmentFunction = library.makeFunction("earth_fragment");
    d.label = "earth_vertex/earth_fragment";
    d.colorAttachment.pixelFormat = PixelFormat::bgra8Unorm;
    d.colorAttachment.blendingEnabled = false;
    d.depthAttachmentPixelFormat = PixelFormat::depth32Float;
    pipelineState_ = RenderPipelineState::make(device_, d);

    depthStencilState_ = DepthStencilState::make(device_, {CompareFunction::less, true});
    if (!depthStencilState_) throw EarthPipelineError::resourceCreationFailed("depth stencil state");

    dayTexture_ = TextureLoader::loadEarthDayTexture(device_);
    if (!dayTexture_) dayTexture_ = TextureLoader::createPlaceholderEarth(device_);
    if (!dayTexture_) throw EarthPipelineError::resourceCreationFailed("earth texture");

    SamplerDescriptor s;
    s.minFilter = SamplerFilter::linear;
    s.magFilter = SamplerFilter::linear;
    s.mipFilter = SamplerMipFilter::linear;
    s.sAddressMode = SamplerAddressMode::repeat;
    s.tAddressMode = SamplerAddressMode::clampToEdge;
    textureSampler_ = Sampler::make(device_, s);
    if (!textureSampler_) throw EarthPipelineError::resourceCreationFailed("texture sampler");

    const auto mesh = detail::generateSphere(64, 128);
    vertexBuffer_ = makeFilledBuffer(device_, mesh.vertices);
    if (!vertexBuffer_) throw EarthPipelineError::resourceCreationFailed("vertex buffer");
    indexBuffer_ = makeFilledBuffer(device_, mesh.indices);
    if (!indexBuffer_ || mesh.indices.size() > static_cast<std::size_t>(INT_MAX)) {
        throw EarthPipelineError::resourceCreationFailed("index buffer");
    }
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
