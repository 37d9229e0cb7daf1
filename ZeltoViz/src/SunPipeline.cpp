/*
 * Configures a MeshPipeline for the Sun: sun_vertex and sun_fragment shaders, additive blending, a
 * less-than depth test and no culling, over generateSphere with 16 rings and 16 segments.
 */
#include "ZeltoViz/SunPipeline.hpp"

#include "PipelineSupport.hpp"

namespace zelto {

using platform::gpu::BlendFactor;

SunPipeline::SunPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : MeshPipeline(device, library,
                   {.owner = "SunPipeline",
                    .vertexFunction = "sun_vertex",
                    .fragmentFunction = "sun_fragment",
                    // Additive: the glow only ever brightens what lies behind it.
                    .color = detail::blended(BlendFactor::sourceAlpha, BlendFactor::one, BlendFactor::one,
                                             BlendFactor::one),
                    .depth = {platform::gpu::CompareFunction::less, false},
                    .cull = platform::gpu::CullMode::none},
                   generateSphere(16, 16)) {}

} // namespace zelto
