/*
 * Times the classification of the active catalogue: one benchmark builds the Starlink shell map
 * and then the colour and size of every set, the other counts the sets that fall in the category
 * other. Both read the shared set list through a local accessor and report items as sets times
 * iterations.
 */
#include "ZeltoCore/SatelliteCategory.hpp"
#include "ZeltoCore/SatelliteColorClassifier.hpp"
#include "ZeltoCore/TLEParser.hpp"
#include "ZeltoCore/TextCase.hpp"

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <fstream>
#include <sstream>

namespace {

const std::vector<zelto::TLEElements>& activeCatalogue() { return bench::activeSets(); }

} // namespace

// Shell map, colour and size of every satellite, as one rebuild of the satellite set does.
static void BM_ClassifyActiveCatalogue(benchmark::State& state) {
    const auto& sets = activeCatalogue();
    for (auto _ : state) {
        // The shell map is rebuilt each round; only names containing STARLINK in any letter case
        // are classified, and sets whose classifyShell gives no shell stay out of it.
        zelto::StarlinkShellMap shells;
        for (const auto& e : sets)
            if (zelto::text::uppercased(e.name).find("STARLINK") != std::string::npos)
                if (auto shell = zelto::StarlinkClassifier::classifyShell(e)) shells[e.noradID] = *shell;
        float sum = 0;
        for (const auto& e : sets) {
            // Only the red channel is summed, which is enough to keep the colour call from being
            // optimised away.
            sum += zelto::SatelliteColorClassifier::classifyColor(e.name, e.noradID, e.meanMotion, shells).r;
            sum += zelto::SatelliteColorClassifier::classifySize(e.name, e.noradID, e.meanMotion);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_ClassifyActiveCatalogue)->Unit(benchmark::kMillisecond);

static void BM_CategorizeActiveCatalogue(benchmark::State& state) {
    const auto& sets = activeCatalogue();
    for (auto _ : state) {
        int n = 0;
        // A bool adds as 0 or 1, so n counts the sets classified as other.
        for (const auto& e : sets) n += zelto::SatelliteCategory::classify(e.name, e) == zelto::SatelliteCategory::other;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_CategorizeActiveCatalogue)->Unit(benchmark::kMillisecond);
