#pragma once

#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "ZeltoCore/SatelliteClassificationConfig.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>
#include <vector>

namespace zelto {

// The star backdrop: additive points on a sphere of 200 Earth radii, from
// "star_catalog.bin" or, when that resource is missing, a fixed generated
// field. Main thread only.
class StarFieldPipeline {
public:
    // Throws the platform's error when the pipeline does not build, a read
    // error of the catalogue as it comes, and StarFieldPipelineError.
    StarFieldPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms);

    int starCount() const { return starCount_; }
    float starIntensity() const { return starIntensity_; }
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer() const { return vertexBuffer_; }
    const platform::gpu::RenderPipelineState& pipelineState() const { return *pipelineState_; }

    // The configuration's star intensity, 0.6 when it holds none.
    static float starIntensity(const SatelliteClassificationConfig& config);

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    int starCount_ = 0;
    float starIntensity_ = 0.6f;
};

} // namespace zelto
