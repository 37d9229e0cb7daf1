/*
 * Builds and draws the opaque textured Earth sphere. The constructor must run on the main thread.
 * It makes the pipeline, a depth state that writes depth, the day texture or a placeholder, a
 * sampler, a 64 by 128 mesh and an optional coarse mesh. Required objects that fail throw
 * EarthPipelineError. updateFootprint only stores a satellite position and an activity value. The
 * next encode sends them to fragment slot 2, next to the frame uniforms in slot 1 and the texture
 * and sampler in slot 0.
 */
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
    // The placeholder takes over when the bundled texture cannot be loaded. Construction throws
    // only if both fail.
    if (!dayTexture_) dayTexture_ = TextureLoader::createPlaceholderEarth(device_);
    detail::required<EarthPipelineError>(dayTexture_, "earth texture");

    SamplerDescriptor s;
    s.minFilter = SamplerFilter::linear;
    s.magFilter = SamplerFilter::linear;
    s.mipFilter = SamplerMipFilter::linear;
    // The horizontal coordinate repeats so sampling wraps across the seam. The vertical one is
    // clamped so the top and bottom rows never blend into each other.
    s.sAddressMode = SamplerAddressMode::repeat;
    s.tAddressMode = SamplerAddressMode::clampToEdge;
    textureSampler_ = detail::required<EarthPipelineError>(Sampler::make(device_, s), "texture sampler");

    const auto mesh = detail::generateSphere(64, 128);
    vertexBuffer_ =
        detail::required<EarthPipelineError>(detail::makeFilledBuffer(device_, mesh.vertices), "vertex buffer");
    indexBuffer_ =
        detail::required<EarthPipelineError>(detail::makeFilledBuffer(device_, mesh.indices), "index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());

    // Optional: without it the full mesh is drawn at every size.
    const auto coarse = detail::uploadMesh(
        device_, detail::generateSphere(detail::coarseSphereRings, detail::coarseSphereSegments));
    coarseVertexBuffer_ = coarse.vertices;
    coarseIndexBuffer_ = coarse.indices;
    coarseIndexCount_ = coarse.indexCount;
}

void EarthPipeline::encode(RenderCommandEncoder& encoder, const FrameUniforms& uniforms, MeshDetail detail) {
    platform::dispatch::requireMainThread("EarthPipeline");
    // The coarse mesh is drawn only if requested and uploaded. Otherwise the full mesh is drawn.
    const bool coarse = detail == MeshDetail::coarse && coarseIndexCount_ > 0;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    // Back faces are culled, so only the outside of the sphere is shaded.
    encoder.setCullMode(CullMode::back);
    encoder.setFrontFacingWinding(Winding::clockwise);
    encoder.setVertexBuffer(coarse ? coarseVertexBuffer_.get() : vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    // The footprint is copied into the command stream at every encode, so the latest
    // updateFootprint shows in the next frame.
    encoder.setFragmentBytes(&footprintData, sizeof footprintData, 2);
    encoder.setFragmentTexture(dayTexture_.get(), 0);
    encoder.setFragmentSamplerState(textureSampler_.get(), 0);
    const int count = coarse ? coarseIndexCount_ : indexCount_;
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, static_cast<std::size_t>(count),
                                  coarse ? *coarseIndexBuffer_ : *indexBuffer_, 0);
}

// Nothing reaches the GPU here. The values are read at the next encode.
void EarthPipeline::updateFootprint(Float3 satPosition, float active) {
    platform::dispatch::requireMainThread("EarthPipeline");
    footprintData.satPosition = satPosition;
    footprintData.active = active;
}

} // namespace zelto
