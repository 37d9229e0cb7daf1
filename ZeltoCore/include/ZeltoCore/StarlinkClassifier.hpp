#pragma once

#include "ZeltoCore/TLEElements.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelto {

// One of the fixed Starlink orbital shells.
struct StarlinkShell {
    int64_t id = 0;            // shell number, 1 to 5
    double inclination = 0;    // degrees
    double altitude = 0;       // kilometres above the Earth
    int64_t planeCount = 0;
    int64_t satsPerPlane = 0;

    // "Shell 3 (560 km, 97.6°)".
    std::string displayName() const;

    bool operator==(const StarlinkShell&) const = default;
};

// The shell and orbital plane of one Starlink satellite.
struct StarlinkPlaneAssignment {
    NoradID noradID = 0;
    StarlinkShell shell;
    int64_t planeIndex = 0;  // 0 to planeCount - 1

    bool operator==(const StarlinkPlaneAssignment&) const = default;
};

// NORAD number to shell, as the scene builder hands it to the colour rules.
using StarlinkShellMap = std::unordered_map<NoradID, StarlinkShell>;

namespace StarlinkClassifier {

// The five shells, in the order that settles ties.
const std::vector<StarlinkShell>& shells();

// The shell whose inclination lies nearest, strictly within 2 degrees; the
// earlier shell wins a tie. Whether the satellite is a Starlink at all is the
// caller's question.
std::optional<StarlinkShell> classifyShell(const TLEElements& elements);

// Shell and plane of every element set that falls into a shell; one shell's
// satellites stand together, ordered by RAAN. Element sets whose RAAN is not
// finite have no plane and are left out.
std::vector<StarlinkPlaneAssignment> classify(std::span<const TLEElements> satellites);

} // namespace StarlinkClassifier
} // namespace zelto

template <>
struct std::hash<zelto::StarlinkShell> {
    size_t operator()(const zelto::StarlinkShell& s) const noexcept;
};
