/*
 * Runs a GPU compute pass that advances satellite states by a time step into instance records.
 * uploadStates copies the states into an input buffer and keeps an output buffer of instances
 * sized alongside it. encodeCompute binds input at index 0, output at 1, dt at 2 and the count at
 * 3, then dispatches enough threadgroups to cover every state. Every call must come from the main
 * thread. A failed or oversized upload leaves instanceCount_ at zero, so nothing is encoded.
 */
#include "ZeltoViz/SatelliteExtrapolator.hpp"

#include "ZeltoViz/PipelineErrors.hpp"
#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace zelto {

namespace {
// Smallest element capacity ever allocated, so a handful of states still gets room to grow into.
constexpr std::size_t minimumCapacity = 256;
}

SatelliteExtrapolator::SatelliteExtrapolator(std::shared_ptr<platform::gpu::Device> device,
                                             const platform::gpu::Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("SatelliteExtrapolator");
    auto function = library.makeFunction("extrapolate_satellites");
    if (!function) throw ExtrapolatorError::functionNotFound("extrapolate_satellites");
    // The kernel must exist in the library, or construction throws ExtrapolatorError naming it.
    computePipeline_ = platform::gpu::ComputePipelineState::make(device_, *function);
}

void SatelliteExtrapolator::uploadStates(std::span<const SatelliteState> states) {
    platform::dispatch::requireMainThread("SatelliteExtrapolator");
    const std::size_t n = states.size();
    // The kernel indexes with 32 bits and the count travels as one.
    if (n > static_cast<std::size_t>(INT_MAX)) {
        // A zero count makes encodeCompute return without encoding.
        instanceCount_ = 0;
        return;
    }
    instanceCount_ = static_cast<int>(n);
    if (n == 0) return;
    if (!inputBuffer_ || static_cast<std::size_t>(bufferCapacity_) < n) {
        // Both buffers grow together; without room for every state nothing
        // may run over the old, smaller buffers.
        std::shared_ptr<platform::gpu::Buffer> input, output;
        // The locals start null, so reserveElements always allocates, growing from the current
        // capacity. Example: capacity 256 and n = 300 give max(256, 300, 512) = 512 for both
        // buffers. Both calls get the same sizes, so one capacity serves both.
        int inputCapacity = bufferCapacity_, outputCapacity = bufferCapacity_;
        if (!detail::reserveElements(device_, input, inputCapacity, n, minimumCapacity, sizeof(SatelliteState)) ||
            !detail::reserveElements(device_, output, outputCapacity, n, minimumCapacity, sizeof(SatelliteInstance))) {
            // The old buffers stay, but with a zero count nothing runs over them.
            instanceCount_ = 0;
            return;
        }
        inputBuffer_ = std::move(input);
        outputBuffer_ = std::move(output);
        bufferCapacity_ = inputCapacity;
    }
    // Only the first n states are written. Later slots keep old data, and the count passed at
    // index 3 bounds the work.
    inputBuffer_->write(0, states.data(), n * sizeof(SatelliteState));
}

int SatelliteExtrapolator::threadgroupWidth() const {
    // Threadgroups are capped at 256 threads, or fewer if the pipeline allows less.
    return std::min(computePipeline_->maxTotalThreadsPerThreadgroup(), 256);
}

void SatelliteExtrapolator::encodeCompute(platform::gpu::CommandBuffer& commandBuffer, float dt) {
    platform::dispatch::requireMainThread("SatelliteExtrapolator");
    if (instanceCount_ < 1 || !inputBuffer_ || !outputBuffer_) return;
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder) return;
    encoder->setComputePipelineState(*computePipeline_);
    encoder->setBuffer(inputBuffer_.get(), 0, 0);
    encoder->setBuffer(outputBuffer_.get(), 0, 1);
    encoder->setBytes(&dt, sizeof dt, 2);
    const std::uint32_t count = static_cast<std::uint32_t>(instanceCount_);
    encoder->setBytes(&count, sizeof count, 3);
    const std::size_t width = static_cast<std::size_t>(threadgroupWidth());
    // Ceiling division. Example: 1000 instances at width 256 give 4 groups, 1024 threads. The last
    // 24 threads fall past the count passed at index 3.
    encoder->dispatchThreadgroups((static_cast<std::size_t>(instanceCount_) + width - 1) / width);
    encoder->endEncoding();
}

} // namespace zelto
