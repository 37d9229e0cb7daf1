#include "ZeltoCore/CountryBorders.hpp"

#include <benchmark/benchmark.h>

// The whole border load as a run start performs it: find the resource, read
// it, parse it and build the polylines.
static void BM_CountryBordersLoad(benchmark::State& state) {
    size_t vertices = 0;
    for (auto _ : state) {
        auto lines = zelto::CountryBorders::load();
        vertices = 0;
        for (const auto& line : lines) vertices += line.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * vertices));
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_CountryBordersLoad)->Unit(benchmark::kMillisecond);
