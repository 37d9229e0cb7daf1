#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/PropagationState.hpp"
#include "ZeltoCore/SGP4Propagator.hpp"
#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/Vector.hpp"

#include <span>
#include <unordered_map>
#include <vector>

namespace zelto {

// A satellite's position in the rendering frame (Earth radii).
struct NormalizedState {
    NoradID noradID = 0;
    Float3 position{0.0f};
};

// Position (Earth radii) and velocity (Earth radii per second) in the
// rendering frame.
struct NormalizedStateWithVelocity {
    NoradID noradID = 0;
    Float3 position{0.0f};
    Float3 velocity{0.0f};
};

using PropagationMap = std::unordered_map<NoradID, PropagationState>;

// Propagates many satellites to one instant on the shared worker pool, in
// child tasks of which at most `maxChildrenInFlight` run at a time (a child
// takes one element set, or a few prebuilt propagators that the package
// propagates side by side). Each call blocks until every child
// has finished (run it from a worker task) and never fails: a satellite
// that cannot be built or propagated is simply absent. Of several inputs
// with the same NORAD number, the later one in the input is kept. The lists
// are in no defined order.
namespace BulkPropagator {

inline constexpr size_t maxChildrenInFlight = 64;

PropagationMap propagate(std::span<const TLEElements> elements, Date date);
std::vector<NormalizedState> propagateToNormalized(std::span<const TLEElements> elements, Date date);
std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(std::span<const TLEElements> elements,
                                                                           Date date);

// Over propagators built beforehand; the caller keeps them from being used
// by another thread meanwhile.
PropagationMap propagate(std::span<const SGP4Propagator> propagators, Date date);
std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(
    std::span<const SGP4Propagator> propagators, Date date);

} // namespace BulkPropagator
} // namespace zelto
