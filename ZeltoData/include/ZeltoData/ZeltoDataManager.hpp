#pragma once

#include "ZeltoData/CatalogueFile.hpp"
#include "ZeltoData/CelesTrakClient.hpp"
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"
#include "ZeltoData/SyncEngine.hpp"

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/TLEElements.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Dispatch/Published.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelto {

// The data folder or the catalogue could not be made ready.
class DataManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DataManagerSettings {
    // Scheme and host of the element-set service.
    std::string serviceBaseAddress = std::string(SatelliteGroupDefinition::defaultServiceBaseAddress);
    CelesTrakClient::Session session = platform::net::get;
    // Where sync completions continue; the process's main queue when null.
    platform::dispatch::MainQueue* mainQueue = nullptr;
};

// The data layer's entry point for the host: owns the catalogue, the
// element-set client and the sync engine; publishes the element sets of the
// selected groups, one per NORAD number. Main thread only (checked).
class ZeltoDataManager {
public:
    static constexpr double staleness = 21600;  // six hours
    // How long opening the catalogue and the loads before the first sync may
    // wait, in all, for other programs' locks: a start never stalls on a file
    // that another program holds.
    static constexpr std::chrono::milliseconds startupLockWait{250};

    using Settings = DataManagerSettings;

    // How a line that leaves the catalogue file for this run ends.
    static constexpr const char* inMemoryForThisRun = "; the catalogue stays in memory for this run";

    // Opens (creating and migrating) the catalogue in the data folder and
    // seeds it when empty; a file there that is no usable catalogue is moved
    // aside for a new one (openCatalogueFile). Throws DataManagerError when
    // the folder cannot be made or an empty catalogue cannot be seeded (a
    // full disk, a file that can only be read), or the catalogue's
    // StoreError when it cannot be opened or migrated (`busy` when other
    // programs' locks outlast startupLockWait).
    explicit ZeltoDataManager(Settings settings = {});
    // On a given catalogue: no folder, no seeding.
    explicit ZeltoDataManager(std::unique_ptr<SatelliteDatabase> database, Settings settings = {});
    // On a catalogue in memory, seeded: what a run shows while the file
    // cannot be used (continueInMemory, for a manager that had one). The file
    // is tried again at the next start.
    static std::unique_ptr<ZeltoDataManager> inMemory(Settings settings = {});
    // Stops running syncs and waits for them; their completions are dropped.
    ~ZeltoDataManager();

    ZeltoDataManager(const ZeltoDataManager&) = delete;
    ZeltoDataManager& operator=(const ZeltoDataManager&) = delete;

    // ${XDG_DATA_HOME:-~/.local/share}/ZeltoData; none without a home folder.
    static std::optional<std::filesystem::path> dataDirectory();
    static constexpr const char* catalogueFileName = "satellites.sqlite";

    // Observable state.
    const platform::dispatch::Published<std::vector<TLEElements>>& satellites() const { return satellites_; }
    const platform::dispatch::Published<bool>& isSyncing() const { return isSyncing_; }
    const platform::dispatch::Published<std::optional<Date>>& lastSyncDate() const { return lastSyncDate_; }
    const platform::dispatch::Published<std::vector<SatelliteGroupDefinition>>& availableGroups() const {
        return availableGroups_;
    }
    const platform::dispatch::Published<SatelliteGroupSet>& selectedGroups() const { return selectedGroups_; }

    // Makes `groups` the selection and publishes their element sets; rows
    // that do not decode are passed over, with one log line that counts them.
    // When a catalogue file whose table holds rows of the groups yields none
    // for them, its full check runs (once per manager): a file that fails it is moved aside
    // and a new one seeded, as at opening; where that cannot be done, the
    // manager goes on with a catalogue in memory, seeded (one log line).
    // Throws the catalogue's StoreError; `satellites` then keeps its
    // previous value.
    void loadSatellites(const SatelliteGroupSet& groups);

    // Refreshes the stale groups of the selection on a worker thread (from
    // here on, waits for other programs' locks are no longer capped), then,
    // back on the main queue, republishes the selection and calls `done`
    // with null or the error (the catalogue's StoreError or CelesTrakError).
    // A stop request ends the downloads; the catalogue keeps what it had.
    // When no worker thread can be started, `done` gets that error (after a
    // log line) and isSyncing is cleared, on the main queue as usual.
    void sync(std::function<void(std::exception_ptr)> done = {}, std::stop_token stop = {});

    void unloadSatellites();

    // Every row whose name contains `query`, duplicates across groups kept.
    std::vector<TLEElements> search(std::string_view query);
    // Rows filed under the group, counted by the catalogue.
    int64_t satelliteCount(SatelliteGroupDefinition group);

    // Fills an empty catalogue from the pre-built element sets (group
    // "active", stamped now). Throws only the catalogue's errors.
    void seedDatabaseIfEmpty();

    // Leaves the catalogue file for the rest of the run: a catalogue in
    // memory, seeded, takes its place, and the next start tries the file
    // again. Refused (false, nothing changes) while a sync works on the
    // catalogue: the catalogue is not taken from under it.
    bool continueInMemory();
    // Whether a sync still works on the catalogue. Its completion may wait on
    // the main queue after that; isSyncing, cleared by each completion, may
    // be false while a later sync still works.
    bool hasUnfinishedSync() const;
    // Whether the sync started with `stop` (the caller's stop token) still
    // works on the catalogue: others, earlier callers', are not asked about.
    bool hasUnfinishedSync(const std::stop_token& stop) const;
    // Whether there is no catalogue file behind the manager.
    bool isInMemory() const { return !catalogueFile_; }

    SatelliteDatabase& database() { return *database_; }
    CelesTrakClient& client() { return client_; }
    SyncEngine& syncEngine() { return syncEngine_; }

private:
    struct Worker {
        std::stop_source stop;
        std::stop_token caller;  // the token sync() was given
        // Done with the catalogue; what is left is posting the result.
        std::atomic<bool> finished{false};
        std::jthread thread;
    };

    static std::filesystem::path catalogueFile();
    ZeltoDataManager(const std::filesystem::path& file, Settings settings);
    // A new catalogue file in place of one that failed its full check.
    void replaceDamagedCatalogue(const platform::store::StoreError& finding);
    void seedOnOpening();
    std::vector<TLEElements> readSelection(const SatelliteGroupSet& groups);
    void startSyncWorker(Worker& worker, std::vector<SatelliteGroupDefinition> groups, std::stop_token stop,
                         std::function<void(std::exception_ptr)> done);
    void finishSync(const SyncResult* result, std::exception_ptr error, const std::function<void(std::exception_ptr)>& done);

    platform::dispatch::Published<std::vector<TLEElements>> satellites_;
    platform::dispatch::Published<bool> isSyncing_{false};
    platform::dispatch::Published<std::optional<Date>> lastSyncDate_;
    platform::dispatch::Published<std::vector<SatelliteGroupDefinition>> availableGroups_;
    platform::dispatch::Published<SatelliteGroupSet> selectedGroups_;

    std::unique_ptr<SatelliteDatabase> database_;
    // What the published satellites were loaded from: a load of the same
    // groups from an unchanged catalogue republishes them without reading.
    struct LoadedFrom {
        SatelliteGroupSet groups;
        SatelliteDatabase::ChangeStamp stamp;
    };
    std::optional<LoadedFrom> loadedFrom_;
    // The catalogue's file and its identity when opened; none in memory.
    std::optional<std::filesystem::path> catalogueFile_;
    std::optional<CatalogueIdentity> catalogueIdentity_;
    bool fullyChecked_ = false;
    bool started_ = false;  // a sync began: the start's lock-wait cap is over
    CelesTrakClient client_;
    SyncEngine syncEngine_;
    platform::dispatch::MainQueue* mainQueue_;
    // Present while the manager lives; posted completions hold it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::list<Worker> workers_;  // last: stopped and joined first
};

} // namespace zelto
