#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/PropagationState.hpp"

namespace zelto {

// Turns one satellite's elements into its state at any instant.
class SatellitePropagator {
public:
    virtual ~SatellitePropagator() = default;
    // The TEME state at `date`, or the propagation package's error.
    virtual PropagationResult propagate(Date date) const = 0;
};

} // namespace zelto
