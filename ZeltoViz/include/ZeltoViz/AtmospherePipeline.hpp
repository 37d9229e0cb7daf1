#pragma once

#include "ZeltoViz/MeshData.hpp"
#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>

namespace zelto {

// A thin translucent shell around the Earth, drawn from inside (front faces
// culled) so that it glows around the limb. Main thread only.
class AtmospherePipeline {
public:
    // Throws the platform's error when the pipeline does not build, and
    // AtmospherePipelineError for the other resources.
    AtmospherePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // The coarse mesh only when it could be made; the full one otherwise.
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms,
                MeshDetail detail = MeshDetail::full);

    int indexCount() const { return indexCount_; }
    // Indices of the coarse mesh; 0 when it could not be made.
    int coarseIndexCount() const { return coarseIndexCount_; }
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer() const { return vertexBuffer_; }
    const platform::gpu::RenderPipelineState& pipelineState() const { return *pipelineState_; }
    const std::shared_ptr<platform::gpu::Buffer>& indexBuffer() const { return indexBuffer_; }

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer_;
    int indexCount_ = 0;
    std::shared_ptr<platform::gpu::Buffer> coarseVertexBuffer_;
    std::shared_ptr<platform::gpu::Buffer> coarseIndexBuffer_;
    int coarseIndexCount_ = 0;
};

} // namespace zelto
