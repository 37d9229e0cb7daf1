#include "ZeltoViz/EarthPipeline.hpp"

namespace zelto {

EarthPipeline::EarthPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library&)
    : device_(std::move(device)) {}

void EarthPipeline::encode(platform::gpu::RenderCommandEncoder&, const FrameUniforms&) {}

void EarthPipeline::updateFootprint(Float3 satPosition, float active) {
    footprintData.satPosition = satPosition;
    footprintData.active = active;
}

} // namespace zelto
