/*
 * Draws satellites as instanced quads of six vertices (two triangles each), alpha-blended over the
 * scene with a less-than depth test. Instances come either from updateInstances, which copies them
 * into the pipeline's own growable buffer, or from setExternalBuffer, which takes a GPU buffer and
 * a count. instanceBuffer_ follows whichever was called last, and encode draws from it. All calls
 * must come from the main thread.
 */
#include "ZeltoViz/SatelliteInstancePipeline.hpp"

#include "ZeltoViz/PipelineErrors.hpp"
#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <climits>

namespace zelto {

SatelliteInstancePipeline::SatelliteInstancePipeline(std::shared_ptr<platform::gpu::Device> device,
                                                     const platform::gpu::Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("SatelliteInstancePipeline");
    pipelineState_ =
        detail::makeRenderPipeline(device_, library, "satellite_vertex", "satellite_fragment", detail::alphaBlended());
    // A depth state that cannot be made throws SatellitePipelineError naming it.
    depthStencilState_ = detail::required<SatellitePipelineError>(
        platform::gpu::DepthStencilState::make(device_, {platform::gpu::CompareFunction::less, true}),
        "depth stencil state");
}

void SatelliteInstancePipeline::updateInstances(std::span<const SatelliteInstance> instances) {
    platform::dispatch::requireMainThread("SatelliteInstancePipeline");
    const std::size_t n = instances.size();
    if (n > static_cast<std::size_t>(INT_MAX)) {
        instanceCount_ = 0;
        return;
    }
    instanceCount_ = static_cast<int>(n);
    if (n == 0) return;
    // Always the pipeline's own buffer: never write into an external one.
    if (!detail::reserveElements(device_, ownBuffer_, bufferCapacity_, n, 256, sizeof(SatelliteInstance))) {
        instanceCount_ = 0;
        return;
    }
    ownBuffer_->write(0, instances.data(), n * sizeof(SatelliteInstance));
    // Switches drawing back to the own buffer, even if an external buffer was set before.
    instanceBuffer_ = ownBuffer_;
}

void SatelliteInstancePipeline::setExternalBuffer(std::shared_ptr<platform::gpu::Buffer> buffer, int count) {
    platform::dispatch::requireMainThread("SatelliteInstancePipeline");
    // A count beyond what the buffer holds would read past its end.
    const std::size_t room = buffer ? buffer->length() / sizeof(SatelliteInstance) : 0;
    instanceBuffer_ = std::move(buffer);
    // Negative counts and counts beyond room become 0. Example: a buffer holding 10 instances with
    // count 12 draws nothing.
    instanceCount_ = count < 0 || static_cast<std::size_t>(count) > room ? 0 : count;
}

void SatelliteInstancePipeline::encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("SatelliteInstancePipeline");
    if (instanceCount_ < 1 || !instanceBuffer_) return;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(platform::gpu::CullMode::none);
    // Uniforms go to vertex index 0 and instances to index 1.
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 0);
    encoder.setVertexBuffer(instanceBuffer_.get(), 0, 1);
    // Six vertices per instance make one quad of two triangles for each satellite.
    encoder.drawPrimitives(platform::gpu::PrimitiveType::triangle, 0, 6, static_cast<std::size_t>(instanceCount_));
}

} // namespace zelto
