#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>
#include <span>

namespace zelto {

// Draws satellite instances as small round dots, one instanced draw. The
// instances come from its own buffer or from the extrapolator's output.
// Main thread only.
class SatelliteInstancePipeline {
public:
    // Throws the platform's error when the pipeline does not build.
    SatelliteInstancePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Copies the instances into the pipeline's own buffer and draws those.
    void updateInstances(std::span<const SatelliteInstance> instances);
    // Draws `count` instances from a buffer owned elsewhere.
    void setExternalBuffer(std::shared_ptr<platform::gpu::Buffer> buffer, int count);
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms);

    int instanceCount() const { return instanceCount_; }
    int bufferCapacity() const { return bufferCapacity_; }
    const std::shared_ptr<platform::gpu::Buffer>& instanceBuffer() const { return instanceBuffer_; }
    const platform::gpu::RenderPipelineState& pipelineState() const { return *pipelineState_; }

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> instanceBuffer_;
    std::shared_ptr<platform::gpu::Buffer> ownBuffer_;
    int instanceCount_ = 0;
    int bufferCapacity_ = 0;
};

} // namespace zelto
