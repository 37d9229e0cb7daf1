#include "ZeltoCore/TLEParser.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {
std::string readAsset(const char* relative) {
    std::ifstream in(std::string(ZELTO_ASSETS_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

static void BM_TLEParseActive(benchmark::State& state) {
    const std::string text = readAsset("tle/active.tle");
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
