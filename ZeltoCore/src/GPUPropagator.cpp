/*
 * Propagates a set of TLE element sets to one date, split at prepare time. Near-Earth sets become
 * float coefficient records in a GPU buffer, which the sgp4_propagate compute kernel evaluates.
 * Sets with mean motion below deepSpaceMeanMotion are kept and run through SGP4Propagator on the
 * CPU on every call. create builds the device, queue and pipeline. prepare replaces all
 * per-satellite state, and propagate uses whatever the last prepare stored. Index i links
 * gpuNoradIDs_, gpuEpochs_, timeScales_, times_ and the records in the buffers. propagate returns
 * the kernel results first, then the deep-space states, and leaves out any satellite that fails.
 */
#include "ZeltoCore/GPUPropagator.hpp"

#include "ZeltoCore/CoordinateTransforms.hpp"
#include "ZeltoCore/SGP4Propagator.hpp"
#include "SGP4GpuKernel.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Error.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelto {

namespace {

// The kernel's error flag is checked on its own; this test only rejects NaN or infinite position
// and velocity components.
bool isFinite(const SGP4GpuOutput& o) {
    return std::isfinite(o.px) && std::isfinite(o.py) && std::isfinite(o.pz) && std::isfinite(o.vx) &&
           std::isfinite(o.vy) && std::isfinite(o.vz);
}

} // namespace

std::unique_ptr<GPUPropagator> GPUPropagator::create() { return create(platform::gpu::Device::makeHeadless()); }

// Returns nullptr, discarding the partly built object, if the device is null, no command queue is
// made, the kernel function is missing, the pipeline is null, or building the library or pipeline
// throws platform::gpu::Error.
std::unique_ptr<GPUPropagator> GPUPropagator::create(std::shared_ptr<platform::gpu::Device> device) {
    if (!device) return nullptr;
    std::unique_ptr<GPUPropagator> propagator(new GPUPropagator());
    propagator->device_ = std::move(device);
    propagator->commandQueue_ = platform::gpu::CommandQueue::make(propagator->device_);
    if (!propagator->commandQueue_) return nullptr;
    try {
        const auto library = platform::gpu::Library::make(propagator->device_, kernelSource());
        const auto function = library->makeFunction("sgp4_propagate");
        if (!function) return nullptr;
        propagator->pipeline_ = platform::gpu::ComputePipelineState::make(propagator->device_, *function);
    } catch (const platform::gpu::Error&) {
        return nullptr;
    }
    if (!propagator->pipeline_) return nullptr;
    return propagator;
}

GPUPropagator::~GPUPropagator() = default;

const char* GPUPropagator::kernelSource() { return detail::sgp4GpuKernelSource(); }

// Group width is the pipeline limit clamped to 1..256; the group count rounds up. Example: 1000
// satellites with a limit of 1024 give width 256 and 4 groups, and the last group is partly empty.
GPUPropagator::Dispatch GPUPropagator::dispatchFor(std::size_t count, int maxThreadsPerGroup) {
    const std::size_t width = static_cast<std::size_t>(std::clamp(maxThreadsPerGroup, 1, 256));
    return {width, (count + width - 1) / width};
}

void GPUPropagator::prepare(std::span<const TLEElements> elements) {
    std::vector<SGP4GpuCoefficients> records;
    std::vector<NoradID> noradIDs;
    std::vector<Date> epochs;
    std::vector<TLEElements> deepSpace;
    std::vector<double> timeScales;
    for (const TLEElements& e : elements) {
        // No model starts from these, on either side.
        if (!(e.eccentricity >= 0.0 && e.eccentricity < 1.0) || !(e.meanMotion > 0.0)) continue;
        // These are skipped by the kernel path and propagated on the CPU in propagate.
        if (e.meanMotion < deepSpaceMeanMotion) {
            deepSpace.push_back(e);
            continue;
        }
        double mdot = 0;
        // The double mdot comes back alongside the float record so the float rate's rounding can
        // be measured.
        const auto record = SGP4GpuInit::computeCoefficients(e, &mdot);
        if (!record) continue;
        // The scale is the double rate over the float rate, so float(time*scale) times the float
        // mdot is close to the double mdot times time. A rate that rounds to zero in float gets
        // scale 1.
        timeScales.push_back(record->mdot != 0.0f ? mdot / static_cast<double>(record->mdot) : 1.0);
        records.push_back(*record);
        noradIDs.push_back(e.noradID);
        epochs.push_back(e.epoch);
    }
    gpuNoradIDs_ = std::move(noradIDs);
    gpuEpochs_ = std::move(epochs);
    deepSpaceElements_ = std::move(deepSpace);
    timeScales_ = std::move(timeScales);
    gpuSatCount_ = records.size();
    // Old buffers are released before any new ones are made. If an allocation below fails, all
    // three members stay empty while the CPU list and times_ are already updated.
    coeffBuffer_.reset();
    timeBuffer_.reset();
    outputBuffer_.reset();
    times_.assign(gpuSatCount_, 0.0f);
    if (gpuSatCount_ == 0) return;

    const std::size_t count = gpuSatCount_;
    auto coefficients = platform::gpu::Buffer::make(device_, count * sizeof(SGP4GpuCoefficients));
    auto times = platform::gpu::Buffer::make(device_, count * sizeof(float));
    auto outputs = platform::gpu::Buffer::make(device_, count * sizeof(SGP4GpuOutput));
    // Without all three the kernel cannot run; the deep-space list still can.
    if (!coefficients || !times || !outputs) return;
    // Coefficients are uploaded once per prepare; only the time buffer is rewritten on each
    // propagate.
    coefficients->write(0, records.data(), count * sizeof(SGP4GpuCoefficients));
    coeffBuffer_ = std::move(coefficients);
    timeBuffer_ = std::move(times);
    outputBuffer_ = std::move(outputs);
}

bool GPUPropagator::runKernel(Date date) {
    const std::size_t count = gpuSatCount_;
    // The mean anomaly grows by thousands of radians in a few weeks, so the
    // float rate alone would put it kilometres off: each time is scaled by
    // the rate's rounding so that the kernel's rate times time is the exact
    // one, leaving only the time's own rounding.
    for (std::size_t i = 0; i < count; ++i)
        times_[i] = static_cast<float>((date - gpuEpochs_[i]) / 60.0 * timeScales_[i]);
    timeBuffer_->write(0, times_.data(), count * sizeof(float));

    auto commandBuffer = commandQueue_->makeCommandBuffer();
    if (!commandBuffer) return false;
    auto encoder = commandBuffer->makeComputeCommandEncoder();
    if (!encoder) return false;
    encoder->setComputePipelineState(*pipeline_);
    // The coefficient, time and output buffers are bound at slots 0, 1 and 2, and every one of the
    // count records is written before the dispatch.
    encoder->setBuffer(coeffBuffer_.get(), 0, 0);
    encoder->setBuffer(timeBuffer_.get(), 0, 1);
    encoder->setBuffer(outputBuffer_.get(), 0, 2);
    encoder->dispatchThreadgroups(dispatchFor(count, pipeline_->maxTotalThreadsPerThreadgroup()).groups);
    encoder->endEncoding();
    commandBuffer->commit();
    // Blocks the caller until the GPU finishes, so the output buffer is complete before propagate
    // reads it.
    commandBuffer->waitUntilCompleted();
    return true;
}

std::vector<NormalizedStateWithVelocity> GPUPropagator::propagate(Date date) {
    std::vector<NormalizedStateWithVelocity> result;
    result.reserve(gpuSatCount_ + deepSpaceElements_.size());

    // If there are no GPU satellites, the buffers are missing, or encoding fails, the kernel
    // results are skipped but the deep-space states below are still computed.
    if (gpuSatCount_ >= 1 && hasBuffers() && runKernel(date)) {
        const auto bytes = outputBuffer_->read(0, gpuSatCount_ * sizeof(SGP4GpuOutput));
        // A short read discards every GPU result rather than reading partial records.
        if (bytes.size() == gpuSatCount_ * sizeof(SGP4GpuOutput)) {
            for (std::size_t i = 0; i < gpuSatCount_; ++i) {
                SGP4GpuOutput o;
                // Copying out of the byte vector avoids assuming the bytes are aligned for
                // SGP4GpuOutput.
                std::memcpy(&o, bytes.data() + i * sizeof o, sizeof o);
                // A state that is not finite is a failure the kernel's own
                // tests did not catch.
                if (o.error != 0 || !isFinite(o)) continue;
                result.push_back({gpuNoradIDs_[i], Float3(o.px, o.py, o.pz), Float3(o.vx, o.vy, o.vz)});
            }
        }
    }

    for (const TLEElements& e : deepSpaceElements_) {
        // A new SGP4Propagator is built for each deep-space set on every call, so its
        // initialisation is repeated per date.
        const auto propagator = SGP4Propagator::create(e);
        if (!propagator) continue;
        const auto state = propagator->propagate(date);
        if (!state) continue;
        // The CPU propagator works in TEME; this converts position and velocity into the same
        // rendering frame the GPU results use.
        result.push_back({e.noradID, CoordinateTransforms::temeToRendering(state->position),
                          CoordinateTransforms::temeVelocityToRendering(state->velocity)});
    }
    return result;
}

} // namespace zelto
