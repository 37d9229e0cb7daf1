#include "ZeltoViz/SunPipeline.hpp"

#include "PipelineSupport.hpp"

namespace zelto {

namespace {

MeshPipelineLook sunLook() {
    using platform::gpu::BlendFactor;
    MeshPipelineLook look;
    look.owner = "SunPipeline";
    look.vertexFunction = "sun_vertex";
    look.fragmentFunction = "sun_fragment";
    // Additive: the glow only ever brightens what lies behind it.
    look.color = detail::blended(BlendFactor::sourceAlpha, BlendFactor::one, BlendFactor::one, BlendFactor::one);
    look.depth = {platform::gpu::CompareFunction::less, false};
    look.cull = platform::gpu::CullMode::none;
    return look;
}

} // namespace

SunPipeline::SunPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : MeshPipeline(device, library, sunLook(), generateSphere(16, 16)) {}

} // namespace zelto
