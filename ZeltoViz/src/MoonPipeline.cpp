#include "ZeltoViz/MoonPipeline.hpp"

#include "PipelineSupport.hpp"

namespace zelto {

namespace {

MeshPipelineLook moonLook() {
    MeshPipelineLook look;
    look.owner = "MoonPipeline";
    look.vertexFunction = "moon_vertex";
    look.fragmentFunction = "moon_fragment";
    look.color = detail::opaque();
    look.depth = {platform::gpu::CompareFunction::less, true};
    look.cull = platform::gpu::CullMode::back;
    return look;
}

} // namespace

MoonPipeline::MoonPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : MeshPipeline(device, library, moonLook(), generateSphere(48, 48)) {}

} // namespace zelto
