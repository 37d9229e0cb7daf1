#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/TLEElements.hpp"

#include "Store/Row.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zelto {

// One row of the catalogue table "satellites": an element set as one group's
// download (or the seeding) wrote it. Keyed by (noradID, groupID).
struct SatelliteRecord {
    int64_t noradID = 0;
    std::string name;
    std::string line1;
    std::string line2;
    Date epochDate;
    double inclination = 0;
    double raan = 0;
    double eccentricity = 0;
    double argOfPerigee = 0;
    double meanAnomaly = 0;
    double meanMotion = 0;
    double bstar = 0;
    int64_t epochYear = 0;
    double epochDay = 0;
    std::string groupID;
    Date lastUpdated;

    // Column names, in column order.
    struct Columns {
        static constexpr const char* noradID = "noradID";
        static constexpr const char* name = "name";
        static constexpr const char* line1 = "line1";
        static constexpr const char* line2 = "line2";
        static constexpr const char* epochDate = "epochDate";
        static constexpr const char* inclination = "inclination";
        static constexpr const char* raan = "raan";
        static constexpr const char* eccentricity = "eccentricity";
        static constexpr const char* argOfPerigee = "argOfPerigee";
        static constexpr const char* meanAnomaly = "meanAnomaly";
        static constexpr const char* meanMotion = "meanMotion";
        static constexpr const char* bstar = "bstar";
        static constexpr const char* epochYear = "epochYear";
        static constexpr const char* epochDay = "epochDay";
        static constexpr const char* groupID = "groupID";
        static constexpr const char* lastUpdated = "lastUpdated";
    };

    SatelliteRecord() = default;
    SatelliteRecord(int64_t noradID, std::string name, std::string line1, std::string line2, Date epochDate,
                    double inclination, double raan, double eccentricity, double argOfPerigee, double meanAnomaly,
                    double meanMotion, double bstar, int64_t epochYear, double epochDay, std::string groupID,
                    Date lastUpdated);
    // Every element field copied (moved, from an rvalue); the epoch becomes epochDate.
    SatelliteRecord(const TLEElements& elements, std::string groupID, Date lastUpdated);
    SatelliteRecord(TLEElements&& elements, std::string groupID, Date lastUpdated);

    // The element set; groupID and lastUpdated are dropped.
    TLEElements toTLEElements() const&;
    TLEElements toTLEElements() &&;  // moves the texts out

    // Table mapping, by column name.
    static constexpr const char* databaseTableName = "satellites";
    static const std::vector<std::string>& primaryKey();
    void encode(platform::store::RowEncoder& encoder) const;
    static SatelliteRecord decode(const platform::store::Row& row);

    bool operator==(const SatelliteRecord&) const = default;
};

// Whether an element set can become a row: every number finite and the epoch
// within the years the date text can hold. The database turns NaN into NULL,
// which the NOT NULL columns refuse, so one such set would fail a whole save.
bool isStorable(const TLEElements& elements);

} // namespace zelto
