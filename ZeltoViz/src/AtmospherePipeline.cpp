#include "ZeltoViz/AtmospherePipeline.hpp"

namespace zelto {

AtmospherePipeline::AtmospherePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library&)
    : device_(std::move(device)) {}

void AtmospherePipeline::encode(platform::gpu::RenderCommandEncoder&, const FrameUniforms&) {}

} // namespace zelto
