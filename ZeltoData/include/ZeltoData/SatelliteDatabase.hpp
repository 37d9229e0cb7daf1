#pragma once

#include "ZeltoData/SatelliteRecord.hpp"

#include "Store/DatabaseQueue.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace zelto {

// The local catalogue of downloaded element sets: one table, "satellites",
// one row per satellite and group. Every call runs alone on the catalogue's
// serial queue and returns when its statement has run; the store's
// platform::store::StoreError passes through unchanged.
class SatelliteDatabase {
public:
    static constexpr const char* migrationIdentifier = "v1_createSatellites";

    // Opens (creating when missing) and migrates the file at `path`.
    explicit SatelliteDatabase(const std::filesystem::path& path);
    // The same on a private in-memory database.
    SatelliteDatabase();

    std::vector<SatelliteRecord> fetchAll();
    // Rows filed under a service group identifier ("gps-ops").
    std::vector<SatelliteRecord> fetch(std::string_view group);
    // The same, keeping only rows whose NORAD number `wanted` accepts; the
    // others are passed over without being decoded.
    std::vector<SatelliteRecord> fetch(std::string_view group, const std::function<bool(int64_t)>& wanted);
    // Rows whose name matches "%" + name + "%" with LIKE; "%" and "_" in
    // `name` act as wildcards.
    std::vector<SatelliteRecord> search(std::string_view name);
    int64_t count();
    // Rows filed under a service group identifier, counted by the database.
    int64_t count(std::string_view group);
    // Newest lastUpdated of the group's rows; none when it has none.
    std::optional<Date> lastSyncDate(std::string_view group);
    // Saves in list order, all in one transaction: a row with the record's
    // (noradID, groupID) is updated in every column, else the record is
    // inserted. On failure none of the records stays. A stop request ends
    // the write between two records with StoreError (stopped), keeping none.
    void insertOrUpdate(const std::vector<SatelliteRecord>& records, std::stop_token stop = {});
    void deleteAll();

    // Differs from an earlier value whenever the catalogue may have changed
    // since: a change through this object, a commit by another connection
    // (another process) or a schema change. Equal values mean equal content.
    using ChangeStamp = platform::store::ChangeStamp;
    ChangeStamp changeStamp();

    platform::store::DatabaseQueue& dbQueue() { return queue_; }

private:
    void migrate();

    platform::store::DatabaseQueue queue_;
};

} // namespace zelto
