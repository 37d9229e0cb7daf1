#include "ZeltoCore/BulkPropagator.hpp"

#include "ZeltoCore/BoundedParallel.hpp"
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <optional>

namespace zelto::BulkPropagator {
namespace {

NoradID noradOf(const TLEElements& elements) { return elements.noradID; }
NoradID noradOf(const SGP4Propagator& propagator) { return propagator.elements().noradID; }

// Runs one child per input; each writes only its own slot, so no lock is
// needed. The map is then filled in input order, so of several inputs with
// the same NORAD number the later one is kept, whichever child finished last.
template <typename Input, typename Child>
PropagationMap propagateAll(std::span<const Input> inputs, Child child) {
    PropagationMap result;
    result.reserve(inputs.size());
    if (inputs.empty()) return result;
    std::vector<std::optional<PropagationState>> slots(inputs.size());
    forEachBounded(inputs.size(), maxChildrenInFlight, [&](size_t i) { slots[i] = child(inputs[i]); });
    for (size_t i = 0; i < inputs.size(); ++i)
        if (slots[i]) result.insert_or_assign(noradOf(inputs[i]), *slots[i]);
    return result;
}

std::optional<PropagationState> childForElements(const TLEElements& elements, Date date) {
    const auto satellite = platform::sgp4::Satellite::create(elements.name, elements.line1, elements.line2);
    if (!satellite) return std::nullopt;
    auto state = SGP4Propagator::propagate(*satellite, elements, date);
    if (!state) return std::nullopt;
    return *state;
}

std::optional<PropagationState> childForPropagator(const SGP4Propagator& propagator, Date date) {
    auto state = propagator.propagate(date);
    if (!state) return std::nullopt;
    return *state;
}

std::vector<NormalizedState> normalized(const PropagationMap& map) {
    std::vector<NormalizedState> items;
    items.reserve(map.size());
    for (const auto& [id, state] : map) items.push_back({id, CoordinateTransforms::temeToRendering(state.position)});
    return items;
}

std::vector<NormalizedStateWithVelocity> normalizedWithVelocity(const PropagationMap& map) {
    std::vector<NormalizedStateWithVelocity> items;
    items.reserve(map.size());
    for (const auto& [id, state] : map)
        items.push_back({id, CoordinateTransforms::temeToRendering(state.position),
                         CoordinateTransforms::temeVelocityToRendering(state.velocity)});
    return items;
}

} // namespace

PropagationMap propagate(std::span<const TLEElements> elements, Date date) {
    return propagateAll(elements, [date](const TLEElements& e) { return childForElements(e, date); });
}

std::vector<NormalizedState> propagateToNormalized(std::span<const TLEElements> elements, Date date) {
    return normalized(propagate(elements, date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(std::span<const TLEElements> elements,
                                                                           Date date) {
    return normalizedWithVelocity(propagate(elements, date));
}

PropagationMap propagate(std::span<const SGP4Propagator> propagators, Date date) {
    return propagateAll(propagators, [date](const SGP4Propagator& p) { return childForPropagator(p, date); });
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(
    std::span<const SGP4Propagator> propagators, Date date) {
    return normalizedWithVelocity(propagate(propagators, date));
}

} // namespace zelto::BulkPropagator
