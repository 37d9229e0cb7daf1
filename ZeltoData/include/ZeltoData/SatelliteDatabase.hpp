#pragma once

#include "ZeltoData/SatelliteRecord.hpp"

#include "Store/DatabaseQueue.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// How a catalogue file is opened.
struct CatalogueOpening {
    // Waits for other programs' locks take this long at most in all, until
    // dbQueue().liftLockWaitLimit(): past it a call throws StoreError `busy`.
    // None: each wait takes the store's busy time-out.
    std::optional<std::chrono::milliseconds> lockWaitAllowance;
    // A file with rows takes the write-ahead log at opening, once checked;
    // with `whenAsked`, at dbQueue().preferWriteAheadLog(), so that checks made
    // after the opening still find the file as it was.
    platform::store::DatabaseQueue::LogSwitch logSwitch = platform::store::DatabaseQueue::LogSwitch::atOpening;
};

// The local catalogue of downloaded element sets: one table, "satellites",
// one row per satellite and group. Every call runs alone on the catalogue's
// serial queue and returns when its statement has run; the store's
// platform::store::StoreError passes through unchanged. Reads pass over
// rows that do not decode.
class SatelliteDatabase {
public:
    static constexpr const char* migrationIdentifier = "v1_createSatellites";

    // Opens (creating when missing), checks and migrates the file at `path`.
    // Throws StoreError `damaged` for a file that is no database or fails
    // its quick check, `layout` for a "satellites" table that reads and
    // saves cannot rely on (or none, where its migration is recorded). A file
    // that is already migrated is only read; one that cannot be written is
    // opened for reading only.
    explicit SatelliteDatabase(const std::filesystem::path& path, CatalogueOpening opening = {});
    // The same on a private in-memory database.
    SatelliteDatabase();

    struct Fetched {
        std::vector<SatelliteRecord> records;
        int64_t undecodable = 0;  // rows passed over because they do not decode
    };

    std::vector<SatelliteRecord> fetchAll();
    // Rows filed under a service group identifier ("gps-ops").
    std::vector<SatelliteRecord> fetch(std::string_view group);
    // The same, keeping only rows whose NORAD number `wanted` accepts; the
    // others are passed over without being decoded.
    Fetched fetch(std::string_view group, const std::function<bool(int64_t)>& wanted);
    // Rows whose name matches "%" + name + "%" with LIKE; "%" and "_" in
    // `name` act as wildcards.
    std::vector<SatelliteRecord> search(std::string_view name);
    int64_t count();
    // Rows filed under a service group identifier, counted by the database.
    int64_t count(std::string_view group);
    // Newest lastUpdated of the group's rows; none when it has none. A
    // stamp that is no date is passed over.
    std::optional<Date> lastSyncDate(std::string_view group);
    // Every lastUpdated stamp of the group's rows, one per stored value, in
    // no set order; stamps that are no date are passed over.
    std::vector<Date> syncDates(std::string_view group);
    // Saves in list order, all in one transaction: a row with the record's
    // (noradID, groupID) is updated in every column, else the record is
    // inserted. On failure none of the records stays. A stop request ends
    // the write between two records with StoreError (stopped), keeping none.
    void insertOrUpdate(const std::vector<SatelliteRecord>& records, std::stop_token stop = {});
    // Saves `records` as insertOrUpdate does, but only into a catalogue
    // without rows (checked inside the write, so two savers starting at once
    // fill it once); returns whether it did. A catalogue file it fills takes
    // its write-ahead log here, after the fill.
    bool seedIfEmpty(const std::vector<SatelliteRecord>& records);
    void deleteAll();

    // Whether the catalogue can only be read: every write fails.
    bool isReadOnly();
    // Whether the table holds at least one row, read from the table itself
    // (a count may come from an index).
    bool hasRows();
    // Whether the table itself holds a row of one of the groups, read
    // without its indexes: a faulty index cannot hide them here.
    bool hasRowsIn(const std::vector<std::string>& groupIDs);
    // The full check of the file, indexes against their table included.
    // Throws StoreError `damaged` with the first problem found.
    void integrityCheck();

    // Differs from an earlier value whenever the catalogue may have changed
    // since: a change through this object, a commit by another connection
    // (another process) or a schema change. Equal values mean equal content.
    using ChangeStamp = platform::store::ChangeStamp;
    ChangeStamp changeStamp();

    platform::store::DatabaseQueue& dbQueue() { return queue_; }

private:
    void open();

    platform::store::DatabaseQueue queue_;
};

} // namespace zelto
