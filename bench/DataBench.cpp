// Catalogue seeding and the first-phase load of every group.
#include "ZeltoData/SatelliteRecord.hpp"
#include "ZeltoData/ZeltoDataManager.hpp"

#include "ZeltoCore/TLEParser.hpp"

#include "Store/Integrity.hpp"

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zelto::SatelliteGroupDefinition;

using bench::readAsset;

fs::path scratchFile() {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("zelto-databench-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir / "satellites.sqlite";
}

// Seeds the catalogue at `file` from the shipped sets; gives its rows.
int64_t seededCatalogue(const fs::path& file) {
    zelto::ZeltoDataManager manager(std::make_unique<zelto::SatelliteDatabase>(file));
    manager.seedDatabaseIfEmpty();
    return manager.database().count();
}

} // namespace

// A new catalogue file filled from the shipped pre-built sets, as on first start.
static void BM_CatalogueSeed(benchmark::State& state) {
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = scratchFile();
        state.ResumeTiming();
        {
            zelto::ZeltoDataManager manager(std::make_unique<zelto::SatelliteDatabase>(file));
            manager.seedDatabaseIfEmpty();
            rows = manager.database().count();
        }
        state.PauseTiming();
        fs::remove_all(file.parent_path());
        state.ResumeTiming();
    }
    if (rows == 0) state.SkipWithError("the pre-built resource is missing");
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["sets"] = static_cast<double>(rows);
}
BENCHMARK(BM_CatalogueSeed)->Unit(benchmark::kMillisecond);

// The catalogue's save alone, without parsing or the file: the shipped sets
// written in one call into a new in-memory catalogue, or over the rows an
// earlier save of the same sets left (every record then an update, as in a
// sync of a group).
static void BM_CatalogueSave(benchmark::State& state) {
    const bool over = state.range(0) != 0;
    const zelto::Date now = zelto::Date::now();
    std::vector<zelto::SatelliteRecord> records;
    for (const auto& e : bench::activeSets())
        if (zelto::isStorable(e)) records.emplace_back(e, "active", now);
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<zelto::SatelliteDatabase>();
        if (over) database->insertOrUpdate(records);
        state.ResumeTiming();
        database->insertOrUpdate(records);
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_CatalogueSave)->ArgName("over")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Publishing every group from a catalogue that holds the seed and one
// download of each group the shared assets have.
static void BM_PhaseOneLoad(benchmark::State& state) {
    const fs::path file = scratchFile();
    zelto::ZeltoDataManager manager(std::make_unique<zelto::SatelliteDatabase>(file));
    manager.seedDatabaseIfEmpty();
    const zelto::Date now = zelto::Date::now();
    for (const auto group : SatelliteGroupDefinition::allCases()) {
        if (group == SatelliteGroupDefinition::active || group == SatelliteGroupDefinition::iss) continue;
        const std::string name = group == SatelliteGroupDefinition::iridium ? "iridium-NEXT" : std::string(group.groupID());
        std::vector<zelto::SatelliteRecord> records;
        for (const auto& e : zelto::TLEParser::parse(readAsset("tle/" + name + ".tle")))
            records.emplace_back(e, std::string(group.groupID()), now);
        manager.database().insertOrUpdate(records);
    }
    const zelto::SatelliteGroupSet all(SatelliteGroupDefinition::allCases().begin(),
                                       SatelliteGroupDefinition::allCases().end());
    size_t published = 0;
    for (auto _ : state) {
        manager.loadSatellites(all);
        published = manager.satellites().get().size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * published));
    state.counters["rows"] = static_cast<double>(manager.database().count());
    state.counters["published"] = static_cast<double>(published);
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_PhaseOneLoad)->Unit(benchmark::kMillisecond);

// The integrity check each start runs on the catalogue, on one seeded from
// the shipped sets; each pass opens the file anew, as a start does.
static void BM_CatalogueQuickCheck(benchmark::State& state) {
    const fs::path file = scratchFile();
    const int64_t rows = seededCatalogue(file);
    for (auto _ : state) {
        platform::store::DatabaseQueue queue(file);
        queue.read([](platform::store::Connection& db) { platform::store::quickCheck(db); });
    }
    if (rows == 0) state.SkipWithError("the pre-built resource is missing");
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_CatalogueQuickCheck)->Unit(benchmark::kMillisecond);

// A start's whole opening of a catalogue seeded from the shipped sets: every
// check of the file and its layout, the migration's bookkeeping, and the
// journal in use.
static void BM_CatalogueOpen(benchmark::State& state) {
    const fs::path file = scratchFile();
    const int64_t rows = seededCatalogue(file);
    for (auto _ : state) zelto::SatelliteDatabase database(file);
    if (rows == 0) state.SkipWithError("the pre-built resource is missing");
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = static_cast<double>(rows);
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_CatalogueOpen)->Unit(benchmark::kMillisecond);
