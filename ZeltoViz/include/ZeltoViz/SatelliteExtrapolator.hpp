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

// Holds the satellite states of the last propagation on the GPU and moves
// every satellite along its orbit once per frame with a compute kernel,
// writing one drawable instance per satellite. Main thread only.
class SatelliteExtrapolator {
public:
    // Throws ExtrapolatorError::functionNotFound when the library lacks
    // "extrapolate_satellites", and the platform's error when the kernel
    // does not build.
    SatelliteExtrapolator(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Replaces the whole set. An empty list stops the kernel and keeps the
    // buffers; when the buffers cannot grow the count drops to 0.
    void uploadStates(std::span<const SatelliteState> states);
    // Records the kernel that moves every satellite by dt seconds.
    void encodeCompute(platform::gpu::CommandBuffer& commandBuffer, float dt);

    int instanceCount() const { return instanceCount_; }
    int bufferCapacity() const { return bufferCapacity_; }
    const std::shared_ptr<platform::gpu::Buffer>& inputBuffer() const { return inputBuffer_; }
    const std::shared_ptr<platform::gpu::Buffer>& outputBuffer() const { return outputBuffer_; }
    int threadgroupWidth() const;
    const platform::gpu::ComputePipelineState& computePipelineState() const { return *computePipeline_; }

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::ComputePipelineState> computePipeline_;
    std::shared_ptr<platform::gpu::Buffer> inputBuffer_;
    std::shared_ptr<platform::gpu::Buffer> outputBuffer_;
    int instanceCount_ = 0;
    int bufferCapacity_ = 0;
};

} // namespace zelto
