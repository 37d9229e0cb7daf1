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

#include "ZeltoCore/TileCoordinate.hpp"

#include <glm/geometric.hpp>

// The imagery layer's per-update query at its worst: zoom 15, window cut to
// 51 x 51, sorted and trimmed to 1200.
static void BM_VisibleTiles(benchmark::State& state) {
    const zelto::Float3 dir = glm::normalize(zelto::TileCoordinate::latLonToSphere(60, -100, 1));
    size_t count = 0;
    for (auto _ : state) {
        auto tiles = zelto::TileCoordinate::visibleTiles(dir * 1.005f, {0, 0, 0}, 1.005f, 1.0f, 4.0f);
        count = tiles.size();
        benchmark::DoNotOptimize(tiles.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_VisibleTiles)->Unit(benchmark::kMicrosecond);
