// One propagation round of the near-Earth part of the active catalogue:
// through the GPU kernel (time upload, dispatch and read-back included) and
// through the CPU bulk propagation, side by side.
#include "BenchAssets.hpp"

#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/GPUPropagator.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The time of the catalogue snapshot: most epochs lie within a day of it.
const zelto::Date kInstant = zelto::Date::fromUTC(2026, 7, 24, 3, 47, 12);

// The sets the kernel takes: 6.4 revolutions a day or more.
const std::vector<zelto::TLEElements>& nearEarthSets() {
    static const std::vector<zelto::TLEElements> sets = [] {
        std::vector<zelto::TLEElements> out;
        for (const auto& e : bench::activeSets())
            if (e.meanMotion >= zelto::GPUPropagator::deepSpaceMeanMotion) out.push_back(e);
        return out;
    }();
    return sets;
}

} // namespace

// On this machine's OpenGL (Mesa llvmpipe: the kernel runs on the CPU cores).
static void BM_GpuPropagate(benchmark::State& state) {
    auto propagator = zelto::GPUPropagator::create();
    if (!propagator) {
        state.SkipWithError("no OpenGL 4.5 compute device");
        return;
    }
    propagator->prepare(nearEarthSets());
    zelto::Date date = kInstant;
    for (auto _ : state) {
        auto result = propagator->propagate(date);
        benchmark::DoNotOptimize(result.data());
        date += 1.0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * propagator->gpuSatCount()));
}
BENCHMARK(BM_GpuPropagate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU path of every propagation round: package satellites built and
// propagated on the worker pool, results in the rendering frame.
static void BM_BulkPropagate(benchmark::State& state) {
    const auto& sets = nearEarthSets();
    zelto::Date date = kInstant;
    for (auto _ : state) {
        auto result = zelto::BulkPropagator::propagateToNormalizedWithVelocity(sets, date);
        benchmark::DoNotOptimize(result.data());
        date += 1.0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_BulkPropagate)->Unit(benchmark::kMillisecond)->UseRealTime();
