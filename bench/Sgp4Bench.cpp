// SGP4 over the whole active catalogue: what one propagation round costs.
#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/SGP4Propagator.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "BenchAssets.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bench::activeSets;

// The time of the catalogue snapshot: most epochs lie within a day of it.
const zelto::Date kInstant = zelto::Date::fromUTC(2026, 7, 24, 3, 47, 12);

} // namespace

// One thread: build the package satellite from the lines and propagate, as
// every propagation round does for every satellite.
static void BM_Sgp4CreateAndPropagate(benchmark::State& state) {
    const auto& sets = activeSets();
    for (auto _ : state) {
        for (const auto& e : sets) {
            const auto satellite = platform::sgp4::Satellite::create(e.name, e.line1, e.line2);
            if (!satellite) continue;
            auto result = zelto::SGP4Propagator::propagate(*satellite, e, kInstant);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_Sgp4CreateAndPropagate)->Unit(benchmark::kMillisecond);

// One thread: propagators built beforehand, each asked on its own.
static void BM_Sgp4PropagateEach(benchmark::State& state) {
    const auto& sets = activeSets();
    std::vector<zelto::SGP4Propagator> propagators;
    for (const auto& e : sets)
        if (auto p = zelto::SGP4Propagator::create(e)) propagators.push_back(std::move(*p));
    for (auto _ : state) {
        for (const auto& p : propagators) {
            auto result = p.propagate(kInstant);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_Sgp4PropagateEach)->Unit(benchmark::kMillisecond);

// One thread: the same propagators, near-Earth ones two side by side in
// vector lanes; minutes from each set's own epoch.
static void BM_Sgp4PropagateTogether(benchmark::State& state) {
    const auto& sets = activeSets();
    std::vector<zelto::SGP4Propagator> propagators;
    for (const auto& e : sets)
        if (auto p = zelto::SGP4Propagator::create(e)) propagators.push_back(std::move(*p));
    std::vector<const platform::sgp4::Satellite*> satellites;
    for (const auto& p : propagators) satellites.push_back(&p.satellite());
    std::vector<double> minutes(satellites.size());
    std::vector<platform::sgp4::StateVector> out(satellites.size());
    for (auto _ : state) {
        for (size_t i = 0; i < minutes.size(); ++i) minutes[i] = (kInstant - propagators[i].elements().epoch) / 60.0;
        platform::sgp4::propagateTogether(satellites, minutes, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_Sgp4PropagateTogether)->Unit(benchmark::kMillisecond);

// All cores: the bulk propagation the simulation runs every 10 s.
static void BM_BulkPropagate(benchmark::State& state) {
    const auto& sets = activeSets();
    for (auto _ : state) {
        auto items = zelto::BulkPropagator::propagateToNormalizedWithVelocity(sets, kInstant);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_BulkPropagate)->Unit(benchmark::kMillisecond)->UseRealTime();
