#include "ZeltoData/ZeltoDataManager.hpp"
#include "ZeltoData/CatalogueFile.hpp"
#include "Bundle/UserFolders.hpp"
#include "Bundle/ReadFile.hpp"

#include "Log/Log.hpp"

#include "ZeltoData/SatelliteRecord.hpp"

#include "ZeltoCore/TLEParser.hpp"
#include "ZeltoCore/TextCase.hpp"

#include "Bundle/Bundle.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace zelto {
namespace {

using G = SatelliteGroupDefinition;

std::string describeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void requireMain() { platform::dispatch::requireMainThread("ZeltoDataManager"); }

// Names of the "active" group that belong to a constellation with a group of
// its own: they pass only when that group is selected. Plain substrings of
// the upper-case name.
struct NameFilter {
    std::string_view word;
    G group;
};
constexpr std::array<NameFilter, 12> nameFilters{{
    {"STARLINK", G::starlink},
    {"IRIDIUM", G::iridium},
    {"GPS", G::gpsOperational},
    {"NAVSTAR", G::gpsOperational},
    {"GLONASS", G::glonassOperational},
    {"GALILEO", G::galileo},
    {"GSAT", G::galileo},
    {"BEIDOU", G::beidou},
    {"COMPASS", G::beidou},
    {"NOAA", G::weather},
    {"GOES", G::weather},
    {"METEOSAT", G::weather},
}};

bool passesActiveFilter(const TLEElements& e, const SatelliteGroupSet& selection) {
    const std::string name = text::uppercased(e.name);
    for (const auto& filter : nameFilters)
        if (!selection.contains(filter.group) && name.find(filter.word) != std::string::npos) return false;
    return true;
}

// Raw value order, "active" last.
std::vector<G> loadOrder(const SatelliteGroupSet& groups) {
    std::vector<G> ordered(groups.begin(), groups.end());
    std::sort(ordered.begin(), ordered.end(), [](G a, G b) {
        if ((a == G::active) != (b == G::active)) return b == G::active;
        return a.rawValue() < b.rawValue();
    });
    return ordered;
}

} // namespace

std::optional<std::filesystem::path> ZeltoDataManager::dataDirectory() {
    const auto data = platform::userFolder(platform::UserFolder::data);
    if (!data) return std::nullopt;
    return *data / "ZeltoData";
}

std::filesystem::path ZeltoDataManager::catalogueFile() {
    const auto folder = dataDirectory();
    if (!folder) throw DataManagerError("No user data folder: neither XDG_DATA_HOME nor a home folder is set");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec || !std::filesystem::is_directory(*folder)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        throw DataManagerError("Failed to create ZeltoData directory at " + folder->string() + ": " + ec.message());
    }
    return *folder / catalogueFileName;
}

namespace {

// A start's opening: no stall on another program's lock, and the file left
// as it is until the first load has seen it whole (a file that fails then
// is moved aside as it was found).
CatalogueOpening startOpening() {
    return {ZeltoDataManager::startupLockWait, platform::store::DatabaseQueue::LogSwitch::whenAsked};
}

} // namespace

ZeltoDataManager::ZeltoDataManager(Settings settings) : ZeltoDataManager(catalogueFile(), std::move(settings)) {}

ZeltoDataManager::ZeltoDataManager(const std::filesystem::path& file, Settings settings)
    : ZeltoDataManager(openCatalogueFile(file, startOpening()), std::move(settings)) {
    catalogueFile_ = file;
    catalogueIdentity_ = catalogueIdentity(file);
    seedOnOpening();
}

// A catalogue left empty would show nothing on every start: the caller is
// told, so that the run can show the shipped sets some other way.
void ZeltoDataManager::seedOnOpening() {
    const std::string failed = "Failed to seed the catalogue at " + catalogueFile_->string() + ": ";
    if (!database_->hasRows() && database_->isReadOnly()) throw DataManagerError(failed + "it can only be read and holds no rows");
    try {
        seedDatabaseIfEmpty();
    } catch (const platform::store::StoreError& error) {
        // Most likely another program filling the same new file: the start
        // does not wait for it.
        if (error.kind() == platform::store::StoreError::Kind::busy)
            throw DataManagerError(heldByAnotherProgram(*catalogueFile_, error));
        throw DataManagerError(failed + error.what());
    } catch (const std::exception& error) {
        throw DataManagerError(failed + error.what());
    }
}

ZeltoDataManager::ZeltoDataManager(std::unique_ptr<SatelliteDatabase> database, Settings settings)
    : availableGroups_(std::vector<G>(G::allCases().begin(), G::allCases().end())),
      selectedGroups_(SatelliteGroupSet{G::stations}),
      database_(std::move(database)),
      client_(std::move(settings.session), std::move(settings.serviceBaseAddress)),
      syncEngine_(client_, *database_, staleness),
      mainQueue_(settings.mainQueue ? settings.mainQueue : &platform::dispatch::MainQueue::main()) {
    requireMain();
}

ZeltoDataManager::~ZeltoDataManager() {
    for (auto& worker : workers_) worker.stop.request_stop();
    for (auto& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
}

namespace {

// The shipped "active" sets as catalogue rows; none when the resource is
// missing or unreadable.
std::vector<SatelliteRecord> shippedRecords() {
    std::vector<SatelliteRecord> records;
    const auto resource = platform::Bundle::forModule("ZeltoData").url("prebaked-active", "tle");
    if (!resource) return records;
    const auto text = platform::readFile(*resource);
    if (!text || !isValidUTF8(*text)) return records;
    auto elements = TLEParser::parse(*text);
    const Date now = Date::now();
    records.reserve(elements.size());
    for (auto& e : elements)
        if (isStorable(e)) records.emplace_back(std::move(e), std::string(G(G::active).groupID()), now);
    return records;
}

} // namespace

void ZeltoDataManager::seedDatabaseIfEmpty() {
    requireMain();
    // Only a read when the catalogue has rows; the seed's own write checks
    // again, as another saver may fill it meanwhile.
    const bool hasRows = database_->hasRows();
    database_->seedIfEmpty(hasRows ? std::vector<SatelliteRecord>{} : shippedRecords());
}

void ZeltoDataManager::loadSatellites(const SatelliteGroupSet& groups) {
    requireMain();
    selectedGroups_.set(groups);
    auto stamp = database_->changeStamp();
    if (loadedFrom_ && loadedFrom_->groups == groups && loadedFrom_->stamp == stamp) {
        satellites_.set(std::vector<TLEElements>(satellites_.get()));
        return;
    }
    loadedFrom_.reset();
    auto result = readSelection(groups);
    // An index that disagrees with its table passes the quick check at
    // opening and hides every row it should find. Looked for once a run,
    // when the table itself holds rows of the chosen groups that the load
    // did not show (the full check takes some tens of milliseconds), and
    // never while a sync writes.
    if (result.empty() && !groups.empty() && catalogueFile_ && !fullyChecked_ && !hasUnfinishedSync()) {
        fullyChecked_ = true;
        std::vector<std::string> groupIDs;
        for (const G group : groups) groupIDs.emplace_back(group.groupID());
        try {
            if (database_->hasRowsIn(groupIDs)) database_->integrityCheck();
        } catch (const platform::store::StoreError& finding) {
            if (finding.kind() != platform::store::StoreError::Kind::damaged) throw;
            replaceDamagedCatalogue(finding);
            stamp = database_->changeStamp();
            result = readSelection(groups);
        }
    }
    satellites_.set(std::move(result));
    loadedFrom_ = LoadedFrom{groups, stamp};
}

void ZeltoDataManager::replaceDamagedCatalogue(const platform::store::StoreError& finding) {
    database_.reset();  // closed before it is moved
    try {
        setCatalogueAside(*catalogueFile_, finding, catalogueIdentity_);
        database_ = openCatalogueFile(*catalogueFile_, startOpening());
        if (started_) database_->dbQueue().liftLockWaitLimit();
        catalogueIdentity_ = catalogueIdentity(*catalogueFile_);
        syncEngine_ = SyncEngine(client_, *database_, staleness);
        seedOnOpening();
    } catch (const std::exception& error) {
        // The file cannot be replaced now (its folder cannot be written,
        // another program holds the new one): the manager always keeps a
        // catalogue, this run's in memory; the next start tries the file again.
        platform::log::system("ZeltoDataManager: cannot replace catalogue %s (%s)%s", catalogueFile_->c_str(), error.what(),
                              inMemoryForThisRun);
        continueInMemory();
    }
}

bool ZeltoDataManager::hasUnfinishedSync() const {
    return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.finished; });
}

bool ZeltoDataManager::hasUnfinishedSync(const std::stop_token& stop) const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [&](const Worker& w) { return !w.finished && w.caller == stop; });
}

bool ZeltoDataManager::continueInMemory() {
    requireMain();
    if (hasUnfinishedSync()) return false;
    catalogueFile_.reset();
    catalogueIdentity_.reset();
    loadedFrom_.reset();
    database_.reset();  // the file's connection closes first
    database_ = std::make_unique<SatelliteDatabase>();
    syncEngine_ = SyncEngine(client_, *database_, staleness);
    seedDatabaseIfEmpty();
    return true;
}

std::unique_ptr<ZeltoDataManager> ZeltoDataManager::inMemory(Settings settings) {
    auto manager = std::make_unique<ZeltoDataManager>(std::make_unique<SatelliteDatabase>(), std::move(settings));
    manager->seedDatabaseIfEmpty();
    return manager;
}

std::vector<TLEElements> ZeltoDataManager::readSelection(const SatelliteGroupSet& groups) {
    std::vector<TLEElements> result;
    std::unordered_set<NoradID> seen;
    int64_t skipped = 0;
    for (const G group : loadOrder(groups)) {
        // Rows already published from an earlier group are not even decoded.
        auto [rows, undecodable] = database_->fetch(group.groupID(), [&](int64_t id) { return !seen.contains(id); });
        skipped += undecodable;
        result.reserve(result.size() + rows.size());
        seen.reserve(seen.size() + rows.size());
        for (auto& row : rows) {
            if (!seen.insert(row.noradID).second) continue;
            TLEElements e = std::move(row).toTLEElements();
            if (group == G::active && !passesActiveFilter(e, groups)) continue;
            result.push_back(std::move(e));
        }
    }
    if (skipped > 0)
        platform::log::system("ZeltoDataManager: passed over %lld catalogue rows that do not decode",
                              static_cast<long long>(skipped));
    return result;
}

void ZeltoDataManager::sync(std::function<void(std::exception_ptr)> done, std::stop_token stop) {
    requireMain();
    isSyncing_.set(true);
    // The start is over: a download waits for another program's write as
    // long as the store lets it.
    if (!std::exchange(started_, true)) database_->dbQueue().liftLockWaitLimit();
    // Finished workers from earlier calls are let go here.
    workers_.remove_if([](Worker& w) {
        if (!w.finished) return false;
        if (w.thread.joinable()) w.thread.join();
        return true;
    });

    const auto& selection = selectedGroups_.get();
    std::vector<G> groups(selection.begin(), selection.end());
    Worker& worker = workers_.emplace_back();
    worker.caller = stop;
    try {
        startSyncWorker(worker, std::move(groups), std::move(stop), done);
    } catch (...) {
        // No thread: report the failure the way a finished sync would, so
        // isSyncing cannot stay set.
        platform::log::system("ZeltoDataManager: sync could not start: %s", describeError(std::current_exception()).c_str());
        workers_.pop_back();
        mainQueue_->post([this, alive = std::weak_ptr<int>(alive_), error = std::current_exception(), done] {
            if (alive.expired()) return;
            finishSync(nullptr, error, done);
        });
    }
}

void ZeltoDataManager::startSyncWorker(Worker& worker, std::vector<G> groups, std::stop_token stop,
                                       std::function<void(std::exception_ptr)> done) {
    worker.thread = std::jthread([this, &worker, groups = std::move(groups), stop = std::move(stop),
                                  done = std::move(done), alive = std::weak_ptr<int>(alive_)]() mutable {
        std::stop_source own = worker.stop;
        std::stop_callback forward(stop, [own]() mutable { own.request_stop(); });
        std::optional<SyncResult> result;
        std::exception_ptr error;
        try {
            // The start is over and its loads have seen the file: from now on
            // readers and the writer leave each other alone. A file that
            // cannot switch keeps its journal; the sync works either way.
            try {
                database_->dbQueue().preferWriteAheadLog();
            } catch (const platform::store::StoreError& error) {
                platform::log::system("ZeltoDataManager: catalogue keeps its journal: %s", error.what());
            }
            result = syncEngine_.sync(groups, own.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        worker.finished = true;
        try {
            mainQueue_->post([this, alive, result, error, done = std::move(done)] {
                if (alive.expired()) return;
                finishSync(result ? &*result : nullptr, error, done);
            });
        } catch (...) {
            platform::log::system("ZeltoDataManager: sync result lost: %s",
                                  describeError(std::current_exception()).c_str());
        }
    });
}

void ZeltoDataManager::finishSync(const SyncResult* result, std::exception_ptr error,
                                  const std::function<void(std::exception_ptr)>& done) {
    if (!error) {
        if (result->groupsSynced > 0) lastSyncDate_.set(Date::now());
        try {
            loadSatellites(selectedGroups_.get());
        } catch (...) {
            error = std::current_exception();
        }
    }
    isSyncing_.set(false);
    if (done) done(error);
}

void ZeltoDataManager::unloadSatellites() {
    requireMain();
    loadedFrom_.reset();
    satellites_.set({});
}

std::vector<TLEElements> ZeltoDataManager::search(std::string_view query) {
    requireMain();
    std::vector<TLEElements> found;
    for (auto& row : database_->search(query)) found.push_back(std::move(row).toTLEElements());
    return found;
}

int64_t ZeltoDataManager::satelliteCount(SatelliteGroupDefinition group) {
    requireMain();
    return database_->count(group.groupID());
}

} // namespace zelto
