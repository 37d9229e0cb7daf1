#pragma once

#include "ZeltoData/CelesTrakClient.hpp"
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"

#include <stop_token>
#include <vector>

namespace zelto {

struct SyncResult {
    int groupsSynced = 0;     // groups downloaded and written
    int totalSatellites = 0;  // rows written, summed over those groups
    double duration = 0;      // seconds
};

// Brings the catalogue up to date for a list of groups: every group with no
// rows, or none of whose row stamps is fresh (Date::isStale with the
// staleness limit: too old, or from the future), is downloaded (all at once)
// and written with one common timestamp. Keeps no state between calls; runs
// on any thread.
class SyncEngine {
public:
    SyncEngine(CelesTrakClient& client, SatelliteDatabase& database, double staleness);

    // Errors of the catalogue (StoreError) and of the client (CelesTrakError)
    // pass through unchanged. A read or download failure leaves the catalogue
    // untouched; a write failure keeps the groups written before it. Rows are
    // never deleted. A stop request ends the downloads (CelesTrakError) or
    // the group being written, which is rolled back (StoreError, stopped).
    SyncResult sync(const std::vector<SatelliteGroupDefinition>& groups, std::stop_token stop = {});

    double staleness() const { return staleness_; }

private:
    CelesTrakClient* client_;
    SatelliteDatabase* database_;
    double staleness_;
};

} // namespace zelto
