/*
 * Draws a sphere of 48 by 48 segments, generated once at construction, through the shared mesh
 * pipeline with the moon shaders, depth testing and back-face culling.
 */
#include "ZeltoViz/MoonPipeline.hpp"

#include "PipelineSupport.hpp"

namespace zelto {

MoonPipeline::MoonPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : MeshPipeline(device, library,
                   {.owner = "MoonPipeline",
                    .vertexFunction = "moon_vertex",
                    .fragmentFunction = "moon_fragment",
                    .color = detail::opaque(),
                    .depth = {platform::gpu::CompareFunction::less, true},
                    .cull = platform::gpu::CullMode::back},
                   generateSphere(48, 48)) {}

} // namespace zelto
