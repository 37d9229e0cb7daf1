#pragma once

#include "ZeltoViz/MeshData.hpp"
#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"
#include "Gpu/Texture.hpp"

#include <memory>

namespace zelto {

// The Earth: a slightly flattened sphere with the day texture, turned by the
// model matrix, shaded by the Sun and showing the followed satellite's
// ground footprint. Main thread only.
class EarthPipeline {
public:
    // Throws the platform's error when the pipeline does not build, and
    // EarthPipelineError for the other resources.
    EarthPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // The coarse mesh only when it could be made; the full one otherwise.
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms,
                MeshDetail detail = MeshDetail::full);

    // Stores the footprint the next frames show (strength 0: none).
    void updateFootprint(Float3 satPosition, float active);

    // Readable and writable; kept between runs.
    FootprintData footprintData;

    int indexCount() const { return indexCount_; }
    // Indices of the coarse mesh; 0 when it could not be made.
    int coarseIndexCount() const { return coarseIndexCount_; }
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer() const { return vertexBuffer_; }
    const platform::gpu::RenderPipelineState& pipelineState() const { return *pipelineState_; }
    const std::shared_ptr<platform::gpu::Buffer>& indexBuffer() const { return indexBuffer_; }
    const std::shared_ptr<platform::gpu::Texture>& dayTexture() const { return dayTexture_; }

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
    std::shared_ptr<platform::gpu::Texture> dayTexture_;
    std::shared_ptr<platform::gpu::Sampler> textureSampler_;
};

} // namespace zelto
