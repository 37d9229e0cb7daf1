// One propagation of the shipped active catalogue (16,126 sets): bare bulk
// propagation against the same work through the simulation session, up to the
// GPU states; and the scene builder's per-satellite tables for the catalogue.
#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/TLEParser.hpp"
#include "ZeltoRuntime/ZeltoSceneBuilder.hpp"
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"

#include <Dispatch/MainQueue.hpp>

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

namespace {
using namespace zelto;

using bench::activeSets;

// A fixed instant, so every round of the bare and scene benchmarks works on the same time,
// whatever the clock of the run.
const Date when = Date::fromUTC(2026, 7, 23, 12);
} // namespace

static void BM_BulkPropagateBare(benchmark::State& state) {
    const auto& sets = activeSets();
    size_t count = 0;
    for (auto _ : state) {
        auto items = BulkPropagator::propagateToNormalizedWithVelocity(sets, when);
        // count keeps the last round's output size, reported as "propagated" beside the items
        // processed, which count input sets, so the two can be compared.
        count = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
    state.counters["propagated"] = static_cast<double>(count);
}
BENCHMARK(BM_BulkPropagateBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument "cached": 0 builds the package satellites inside every round (as
// the screen saver does), 1 reuses the propagators built at load.
static void BM_SessionPropagate(benchmark::State& state) {
    using platform::dispatch::MainQueue;
    const auto& sets = activeSets();
    ZeltoSimulationSession session;
    // A nonzero argument selects propagators cached at load; zero leaves caching off, so each
    // round builds them anew.
    session.reloadSatellites(sets, state.range(0) != 0 ? PropagatorCaching::cached : PropagatorCaching::none);
    size_t count = 0;
    double offset = 0;
    for (auto _ : state) {
        std::optional<PropagationResults> results;
        bool done = false;
        // Results arrive through the callback; the loop below drains the main queue, waiting up to
        // 100 ms per turn, until the callback has set done, so the round's time includes that
        // hand-off.
        session.propagateNow(when + offset, [&](std::optional<PropagationResults> r) {
            results = std::move(r);
            done = true;
        });
        while (!done) {
            MainQueue::main().waitForWork(std::chrono::milliseconds(100));
            MainQueue::main().runPending();
        }
        // Turning the results into GPU states is part of the timed round.
        auto states = session.buildGPUStates(std::move(*results));
        count = states.size();
        benchmark::DoNotOptimize(states.data());
        // Each round asks for a later instant: rounds 0, 1, 2 use when plus 0, 10 and 20.
        offset += 10;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
    state.counters["states"] = static_cast<double>(count);
}
// Wall-clock time is measured, since a round waits on the main queue rather than only using this
// thread's processor time.
BENCHMARK(BM_SessionPropagate)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SceneBuilderMaps(benchmark::State& state) {
    const auto& sets = activeSets();
    for (auto _ : state) {
        // The shell map comes first because the render info and bucket assignment take it as
        // input.
        const ShellMap shells = ZeltoSceneBuilder::buildShellClassificationMap(sets);
        const RenderInfoMap info = ZeltoSceneBuilder::buildRenderInfoMap(sets, shells);
        const NameMap names = ZeltoSceneBuilder::buildNameMap(sets);
        const BucketMap buckets = ZeltoSceneBuilder::buildBucketAssignment(sets, shells);
        // Summing the sizes keeps all the maps from being optimised away.
        benchmark::DoNotOptimize(buckets.size() + names.size() + info.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_SceneBuilderMaps)->Unit(benchmark::kMillisecond)->UseRealTime();
