/*
 * Times parsing the whole active TLE asset into element sets; the file is read once, outside the
 * loop, so only parsing is measured, and items count the parsed sets.
 */
#include "ZeltoCore/TLEParser.hpp"

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <fstream>
#include <sstream>


static void BM_TLEParseActive(benchmark::State& state) {
    const std::string text = bench::readAsset("tle/active.tle");
    size_t count = 0;
    for (auto _ : state) {
        auto sets = zelto::TLEParser::parse(text);
        count = sets.size();
        benchmark::DoNotOptimize(sets.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.counters["sets"] = static_cast<double>(count);
}
BENCHMARK(BM_TLEParseActive)->Unit(benchmark::kMillisecond);
