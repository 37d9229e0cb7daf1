#pragma once

#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/SGP4GpuCoefficients.hpp"
#include "ZeltoCore/TLEElements.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace platform::gpu {
class Buffer;
class CommandQueue;
class ComputePipelineState;
class Device;
} // namespace platform::gpu

namespace zelto {

// Near-Earth satellites propagated with SGP4 on the GPU, one compute thread
// each, in single precision: the coefficients are computed once on the CPU
// and stay in a GPU buffer, so a propagation uploads one time per satellite
// and reads back rendering-frame states. Deep-space satellites (under 6.4
// revolutions a day) go through the CPU package in the same call.
//
// Positions come in Earth radii of 6378.135 km and velocities in those radii
// per second, not rescaled to the rendering frame's 6378.137 km.
//
// Single owner; every call on the thread that made the device (its GL
// context is current there). propagate blocks until the GPU has finished.
class GPUPropagator {
public:
    // On a headless device of its own; null when the GPU part cannot be set up.
    static std::unique_ptr<GPUPropagator> create();
    // On the given device; null without one or when the kernel does not build.
    static std::unique_ptr<GPUPropagator> create(std::shared_ptr<platform::gpu::Device> device);

    ~GPUPropagator();
    GPUPropagator(const GPUPropagator&) = delete;
    GPUPropagator& operator=(const GPUPropagator&) = delete;

    // Splits the sets (deep space to the CPU list, the rest to the GPU; a
    // set with an eccentricity outside [0, 1) or a mean motion that is not
    // positive in neither) and rebuilds the buffers.
    // Replaces whatever an earlier call prepared.
    void prepare(std::span<const TLEElements> elements);

    // Near-Earth results in buffer order, then deep-space ones in input
    // order. A satellite that fails at this instant (or whose state is not
    // finite) is absent; when the GPU part cannot run, the deep-space
    // results still come back.
    std::vector<NormalizedStateWithVelocity> propagate(Date date);

    std::size_t gpuSatCount() const { return gpuSatCount_; }
    const std::vector<NoradID>& gpuNoradIDs() const { return gpuNoradIDs_; }
    const std::vector<Date>& gpuEpochs() const { return gpuEpochs_; }
    const std::vector<TLEElements>& deepSpaceElements() const { return deepSpaceElements_; }
    bool hasBuffers() const { return coeffBuffer_ && timeBuffer_ && outputBuffer_; }

    // Mean motion (revolutions per day) below which a set stays on the CPU.
    static constexpr double deepSpaceMeanMotion = 6.4;

    // Threads per group and groups for `count` satellites, given the
    // pipeline's limit: groups of min(limit, 256), enough of them to cover
    // every satellite (the kernel skips the surplus threads).
    struct Dispatch {
        std::size_t threadsPerGroup = 0;
        std::size_t groups = 0;
    };
    static Dispatch dispatchFor(std::size_t count, int maxThreadsPerGroup);

    // The kernel's tagged GLSL, compiled at creation.
    static const char* kernelSource();

private:
    GPUPropagator() = default;
    bool runKernel(Date date);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
    std::shared_ptr<platform::gpu::ComputePipelineState> pipeline_;
    std::shared_ptr<platform::gpu::Buffer> coeffBuffer_;
    std::shared_ptr<platform::gpu::Buffer> timeBuffer_;
    std::shared_ptr<platform::gpu::Buffer> outputBuffer_;
    std::size_t gpuSatCount_ = 0;
    std::vector<NoradID> gpuNoradIDs_;
    std::vector<Date> gpuEpochs_;
    std::vector<TLEElements> deepSpaceElements_;
    // Per satellite: the exact mean-anomaly rate over its float in the record.
    std::vector<double> timeScales_;
    // Scratch for one propagation's upload and read-back.
    std::vector<float> times_;
};

} // namespace zelto
