/*
 * Wraps a platform SGP4 satellite together with its parsed element set and turns the package's
 * state vectors into PropagationResult values. The single and batched propagate calls both turn
 * the date into minutes since the element set's epoch, then pass each package state through
 * fromPackage.
 */
#include "ZeltoCore/SGP4Propagator.hpp"

#include <Log/Precondition.hpp>

#include <array>

namespace zelto {
namespace {

// The epoch is the element set's own, not the package's reading of it.
double minutesFrom(const TLEElements& elements, Date date) { return (date - elements.epoch) / 60.0; }

} // namespace

std::optional<SGP4Propagator> SGP4Propagator::create(const TLEElements& elements) {
    auto satellite = platform::sgp4::Satellite::create(elements.name, elements.line1, elements.line2);
    // A rejected element set gives no propagator at all, rather than one that fails on every call.
    if (!satellite) return std::nullopt;
    return SGP4Propagator(elements, std::move(*satellite));
}

PropagationResult SGP4Propagator::propagate(Date date) const { return propagate(satellite_, elements_, date); }

PropagationResult SGP4Propagator::propagate(const platform::sgp4::Satellite& satellite, const TLEElements& elements,
                                            Date date) {
    return fromPackage(satellite.propagate(minutesFrom(elements, date)), date);
}

void SGP4Propagator::propagate(std::span<const SGP4Propagator> propagators, Date date,
                               std::span<std::optional<PropagationState>> out) {
    // The scratch arrays below have a fixed size of maxTogether, so a larger batch would overrun
    // them.
    platform::precondition(propagators.size() <= maxTogether && out.size() == propagators.size(),
                           "SGP4Propagator", "propagate: at most maxTogether propagators, one result each");
    std::array<const platform::sgp4::Satellite*, maxTogether> satellites;
    std::array<double, maxTogether> minutes;
    std::array<platform::sgp4::StateVector, maxTogether> states;
    const size_t n = propagators.size();
    for (size_t i = 0; i < n; ++i) {
        satellites[i] = &propagators[i].satellite_;
        minutes[i] = minutesFrom(propagators[i].elements_, date);
    }
    platform::sgp4::propagateTogether(std::span(satellites).first(n), std::span(minutes).first(n),
                                      std::span(states).first(n));
    for (size_t i = 0; i < n; ++i) {
        const PropagationResult result = fromPackage(states[i], date);
        // The batch form keeps only success or failure; the error code that fromPackage carries is
        // dropped.
        out[i] = result ? std::optional(*result) : std::nullopt;
    }
}

PropagationResult SGP4Propagator::fromPackage(const platform::sgp4::StateVector& s, Date date) {
    if (!s) return PropagationError{s.error};
    // Each component is scaled by 1/1000, so 7000000 from the package becomes 7000.
    const Double3 position(s.position[0] / 1000.0, s.position[1] / 1000.0, s.position[2] / 1000.0);
    const Double3 velocity(s.velocity[0] / 1000.0, s.velocity[1] / 1000.0, s.velocity[2] / 1000.0);
    return PropagationState{position, velocity, date};
}

} // namespace zelto
