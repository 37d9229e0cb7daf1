#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/Vector.hpp"
#include "ZeltoRuntime/NoradMap.hpp"

#include <utility>

namespace zelto {

// Every satellite of one propagation, keyed by NORAD number, in the
// rendering frame (Earth radii, Earth radii per second).
struct ZeltoSnapshot {
    Date date;
    NoradMap<Float3> positions;
    NoradMap<Float3> velocities;

    ZeltoSnapshot() = default;
    ZeltoSnapshot(Date date, NoradMap<Float3> positions,
                  NoradMap<Float3> velocities)
        : date(date), positions(std::move(positions)), velocities(std::move(velocities)) {}

    bool operator==(const ZeltoSnapshot&) const = default;
};

} // namespace zelto
