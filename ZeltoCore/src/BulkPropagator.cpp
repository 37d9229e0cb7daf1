#include "ZeltoCore/BulkPropagator.hpp"

#include "ZeltoCore/BoundedParallel.hpp"
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <cstdint>
#include <optional>

namespace zelto::BulkPropagator {
namespace {

using Slots = std::vector<std::optional<PropagationState>>;

NoradID noradOf(const TLEElements& elements) { return elements.noradID; }
NoradID noradOf(const SGP4Propagator& propagator) { return propagator.elements().noradID; }

// Runs one child per input; each writes only its own slot, so no lock is
// needed and the outcome does not depend on the order children finish in.
template <typename Input, typename Child>
Slots runChildren(std::span<const Input> inputs, Child child) {
    Slots slots(inputs.size());
    forEachBounded(inputs.size(), maxChildrenInFlight, [&](size_t i) { slots[i] = child(inputs[i]); });
    return slots;
}

// The inputs whose results are kept, in input order: every success, except
// that of several successes with one NORAD number only the later input's
// counts. An open-addressing table from number to last index keeps this
// cheap for the whole catalogue.
template <typename Input>
std::vector<uint32_t> keptInputs(std::span<const Input> inputs, const Slots& slots) {
    constexpr uint32_t empty = UINT32_MAX;
    size_t capacity = 16;
    while (capacity < inputs.size() * 2) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<std::pair<NoradID, uint32_t>> table(capacity, {0, empty});
    const auto cellOf = [&](NoradID id) {
        size_t cell = static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (table[cell].second != empty && table[cell].first != id) cell = (cell + 1) & mask;
        return cell;
    };
    for (uint32_t i = 0; i < inputs.size(); ++i)
        if (slots[i]) table[cellOf(noradOf(inputs[i]))] = {noradOf(inputs[i]), i};
    std::vector<uint32_t> kept;
    kept.reserve(inputs.size());
    for (uint32_t i = 0; i < inputs.size(); ++i)
        if (slots[i] && table[cellOf(noradOf(inputs[i]))].second == i) kept.push_back(i);
    return kept;
}

template <typename Input>
PropagationMap toMap(std::span<const Input> inputs, const Slots& slots) {
    PropagationMap result;
    result.reserve(inputs.size());
    for (uint32_t i : keptInputs(inputs, slots)) result.emplace(noradOf(inputs[i]), *slots[i]);
    return result;
}

template <typename Input>
std::vector<NormalizedState> toNormalized(std::span<const Input> inputs, const Slots& slots) {
    const auto kept = keptInputs(inputs, slots);
    std::vector<NormalizedState> items;
    items.reserve(kept.size());
    for (uint32_t i : kept)
        items.push_back({noradOf(inputs[i]), CoordinateTransforms::temeToRendering(slots[i]->position)});
    return items;
}

template <typename Input>
std::vector<NormalizedStateWithVelocity> toNormalizedWithVelocity(std::span<const Input> inputs, const Slots& slots) {
    const auto kept = keptInputs(inputs, slots);
    std::vector<NormalizedStateWithVelocity> items;
    items.reserve(kept.size());
    for (uint32_t i : kept)
        items.push_back({noradOf(inputs[i]), CoordinateTransforms::temeToRendering(slots[i]->position),
                         CoordinateTransforms::temeVelocityToRendering(slots[i]->velocity)});
    return items;
}

// Child over an element set: its own package satellite, one propagation.
Slots propagateElements(std::span<const TLEElements> elements, Date date) {
    return runChildren(elements, [date](const TLEElements& e) -> std::optional<PropagationState> {
        const auto satellite = platform::sgp4::Satellite::create(e.name, e.line1, e.line2);
        if (!satellite) return std::nullopt;
        const auto state = SGP4Propagator::propagate(*satellite, e, date);
        if (!state) return std::nullopt;
        return *state;
    });
}

// Child over a prebuilt propagator.
Slots propagatePropagators(std::span<const SGP4Propagator> propagators, Date date) {
    return runChildren(propagators, [date](const SGP4Propagator& p) -> std::optional<PropagationState> {
        const auto state = p.propagate(date);
        if (!state) return std::nullopt;
        return *state;
    });
}

} // namespace

PropagationMap propagate(std::span<const TLEElements> elements, Date date) {
    return toMap(elements, propagateElements(elements, date));
}

std::vector<NormalizedState> propagateToNormalized(std::span<const TLEElements> elements, Date date) {
    return toNormalized(elements, propagateElements(elements, date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(std::span<const TLEElements> elements,
                                                                           Date date) {
    return toNormalizedWithVelocity(elements, propagateElements(elements, date));
}

PropagationMap propagate(std::span<const SGP4Propagator> propagators, Date date) {
    return toMap(propagators, propagatePropagators(propagators, date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(
    std::span<const SGP4Propagator> propagators, Date date) {
    return toNormalizedWithVelocity(propagators, propagatePropagators(propagators, date));
}

} // namespace zelto::BulkPropagator
