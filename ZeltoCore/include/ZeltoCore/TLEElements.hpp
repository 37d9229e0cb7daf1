#pragma once

#include "ZeltoCore/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zelto {

using NoradID = int64_t;

// One orbital element set as read from TLE text. A plain value: the fields are
// stored as given, without checks.
struct TLEElements {
    NoradID noradID = 0;
    std::string name;    // trimmed name line; "Unknown" for a two-line set
    std::string line1;   // as read, trimmed at both ends
    std::string line2;
    Date epoch;          // UTC
    double inclination = 0;   // degrees
    double raan = 0;          // degrees
    double eccentricity = 0;
    double argOfPerigee = 0;  // degrees
    double meanAnomaly = 0;   // degrees
    double meanMotion = 0;    // revolutions per day
    double bstar = 0;         // per Earth radius
    int64_t epochYear = 0;    // two-digit year as written
    double epochDay = 0;      // day of year with fraction, as written

    // The satellite's identity everywhere in the system.
    NoradID id() const { return noradID; }

    // Columns 10-17 of line 1, trimmed; empty when line 1 is too short.
    std::string internationalDesignator() const;
    // Launch year from the designator's first two characters (57-99 are 19xx).
    std::optional<int> launchYear() const;

    // All fourteen fields; a NaN field is never equal.
    bool operator==(const TLEElements&) const = default;
};

} // namespace zelto
