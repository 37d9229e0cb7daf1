#include "ZeltoData/SyncEngine.hpp"

#include <algorithm>
#include <chrono>

namespace zelto {

SyncEngine::SyncEngine(CelesTrakClient& client, SatelliteDatabase& database, double staleness)
    : client_(&client), database_(&database), staleness_(staleness) {}

SyncResult SyncEngine::sync(const std::vector<SatelliteGroupDefinition>& groups, std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    // Rows of satellites the service no longer lists keep the stamp of their
    // last sync: one stamp from a clock that ran ahead would make every later
    // sync of its group look stale as well. A group is fresh when any of its
    // stamps is.
    const Date checked = Date::now();
    std::vector<SatelliteGroupDefinition> stale;
    for (const auto group : groups) {
        const auto stamps = database_->syncDates(group.groupID());
        if (std::all_of(stamps.begin(), stamps.end(), [&](Date d) { return d.isStale(checked, staleness_); }))
            stale.push_back(group);
    }
    if (stale.empty()) return {0, 0, elapsed()};

    auto downloads = client_->fetchAllGroups(stale, stop);

    const Date now = Date::now();
    SyncResult result;
    result.groupsSynced = static_cast<int>(downloads.size());
    for (auto& [group, elements] : downloads) {
        // The sets move into their rows, and each group's go once written:
        // the downloads are held once, never twice.
        std::vector<SatelliteRecord> records;
        records.reserve(elements.size());
        for (auto& e : elements) records.emplace_back(std::move(e), std::string(group.groupID()), now);
        std::vector<TLEElements>().swap(elements);
        // A stop rolls back this group's write whole; groups written before it stay.
        database_->insertOrUpdate(records, stop);
        result.totalSatellites += static_cast<int>(records.size());
    }
    result.duration = elapsed();
    return result;
}

} // namespace zelto
