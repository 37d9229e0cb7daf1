#include "ZeltoCore/SGP4Propagator.hpp"

namespace zelto {

std::optional<SGP4Propagator> SGP4Propagator::create(const TLEElements& elements) {
    auto satellite = platform::sgp4::Satellite::create(elements.name, elements.line1, elements.line2);
    if (!satellite) return std::nullopt;
    return SGP4Propagator(elements, std::move(*satellite));
}

PropagationResult SGP4Propagator::propagate(Date date) const { return propagate(satellite_, elements_, date); }

PropagationResult SGP4Propagator::propagate(const platform::sgp4::Satellite& satellite, const TLEElements& elements,
                                            Date date) {
    // The epoch is the element set's own, not the package's reading of it.
    const double minutes = (date - elements.epoch) / 60.0;
    const platform::sgp4::StateVector s = satellite.propagate(minutes);
    if (!s) return PropagationError{s.error};
    const Double3 position(s.position[0] / 1000.0, s.position[1] / 1000.0, s.position[2] / 1000.0);
    const Double3 velocity(s.velocity[0] / 1000.0, s.velocity[1] / 1000.0, s.velocity[2] / 1000.0);
    return PropagationState{position, velocity, date};
}

} // namespace zelto
