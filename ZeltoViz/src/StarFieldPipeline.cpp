#include "ZeltoViz/StarFieldPipeline.hpp"

namespace zelto {

StarFieldPipeline::StarFieldPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library&)
    : device_(std::move(device)) {}

void StarFieldPipeline::encode(platform::gpu::RenderCommandEncoder&, const FrameUniforms&) {}

float StarFieldPipeline::starIntensity(const SatelliteClassificationConfig& config) {
    return config.starIntensity.value_or(0.6f);
}

} // namespace zelto
