#include "ZeltoCore/BulkPropagator.hpp"

#include "ZeltoCore/BoundedParallel.hpp"
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace zelto::BulkPropagator {
namespace {

NoradID noradOf(const TLEElements& elements) { return elements.noradID; }
NoradID noradOf(const SGP4Propagator& propagator) { return propagator.elements().noradID; }

// What one child leaves behind: its result already in the form the caller
// asked for, so the conversion runs in parallel too.
template <typename Item>
struct Slot {
    Item item{};
    NoradID norad = 0;
    bool succeeded = false;
    bool kept = false;
};

// For every NORAD number, the latest input index whose child succeeded.
// Children record into it concurrently (lock-free open addressing: a cell's
// number is claimed once, its index only grows), so the duplicate rule
// costs no serial pass over the catalogue.
class LatestSuccess {
public:
    explicit LatestSuccess(size_t inputs) {
        size_t capacity = 16;
        while (capacity < inputs * 2) capacity *= 2;
        mask_ = capacity - 1;
        cells_ = std::make_unique<Cell[]>(capacity);
    }

    // The cell is most likely still in another core's cache (or not
    // claimed yet); asking for it early hides that behind the child's work.
    void prefetch(NoradID norad) const { __builtin_prefetch(&cells_[firstCellOf(norad)], 1); }

    void record(NoradID norad, uint32_t index) {
        std::atomic<uint32_t>& latest = cellOf(norad).latest;
        uint32_t seen = latest.load(std::memory_order_relaxed);
        while ((seen == none || seen < index) &&
               !latest.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
        }
    }

    // Only after every record has finished.
    bool isLatest(NoradID norad, uint32_t index) { return cellOf(norad).latest.load(std::memory_order_relaxed) == index; }

private:
    static constexpr NoradID unclaimed = INT64_MIN;
    static constexpr uint32_t none = UINT32_MAX;
    struct Cell {
        std::atomic<NoradID> norad{unclaimed};
        std::atomic<uint32_t> latest{none};
    };

    size_t firstCellOf(NoradID norad) const {
        return static_cast<size_t>((static_cast<uint64_t>(norad) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }

    Cell& cellOf(NoradID norad) {
        for (size_t cell = firstCellOf(norad);; cell = (cell + 1) & mask_) {
            NoradID owner = cells_[cell].norad.load(std::memory_order_relaxed);
            if (owner == unclaimed &&
                cells_[cell].norad.compare_exchange_strong(owner, norad, std::memory_order_relaxed))
                return cells_[cell];
            if (owner == norad) return cells_[cell];
        }
    }

    size_t mask_ = 0;
    std::unique_ptr<Cell[]> cells_;
};

// Runs one child per input; each writes only its own slot, so the outcome
// does not depend on the order children finish in. Then keeps every
// success, except that of several successes with one NORAD number only the
// later input's counts, and returns the kept items in input order.
template <typename Item, typename Input, typename Child, typename Convert>
std::vector<Slot<Item>> runChildren(std::span<const Input> inputs, Child child, Convert convert) {
    std::vector<Slot<Item>> slots(inputs.size());
    LatestSuccess latest(inputs.size());
    forEachBounded(inputs.size(), maxChildrenInFlight, [&](size_t i) {
        const NoradID norad = noradOf(inputs[i]);
        latest.prefetch(norad);
        __builtin_prefetch(&slots[i], 1);
        const std::optional<PropagationState> state = child(inputs[i]);
        if (!state) return;
        Slot<Item>& slot = slots[i];
        slot.norad = norad;
        slot.item = convert(slot.norad, *state);
        slot.succeeded = true;
        latest.record(slot.norad, static_cast<uint32_t>(i));
    });
    forEachBounded(inputs.size(), maxChildrenInFlight, [&](size_t i) {
        Slot<Item>& slot = slots[i];
        slot.kept = slot.succeeded && latest.isLatest(slot.norad, static_cast<uint32_t>(i));
    });
    return slots;
}

template <typename Item>
std::vector<Item> keptItems(const std::vector<Slot<Item>>& slots) {
    std::vector<Item> items;
    items.reserve(slots.size());
    for (const auto& slot : slots)
        if (slot.kept) items.push_back(slot.item);
    return items;
}

template <typename Input, typename Child>
PropagationMap toMap(std::span<const Input> inputs, Child child) {
    const auto slots = runChildren<PropagationState>(inputs, child, [](NoradID, const PropagationState& s) { return s; });
    PropagationMap result;
    result.reserve(inputs.size());
    for (const auto& slot : slots)
        if (slot.kept) result.emplace(slot.norad, slot.item);
    return result;
}

template <typename Input, typename Child>
std::vector<NormalizedState> toNormalized(std::span<const Input> inputs, Child child) {
    return keptItems(runChildren<NormalizedState>(inputs, child, [](NoradID norad, const PropagationState& s) {
        return NormalizedState{norad, CoordinateTransforms::temeToRendering(s.position)};
    }));
}

template <typename Input, typename Child>
std::vector<NormalizedStateWithVelocity> toNormalizedWithVelocity(std::span<const Input> inputs, Child child) {
    return keptItems(
        runChildren<NormalizedStateWithVelocity>(inputs, child, [](NoradID norad, const PropagationState& s) {
            return NormalizedStateWithVelocity{norad, CoordinateTransforms::temeToRendering(s.position),
                                               CoordinateTransforms::temeVelocityToRendering(s.velocity)};
        }));
}

// Child over an element set: its own package satellite, one propagation.
auto elementChild(Date date) {
    return [date](const TLEElements& e) -> std::optional<PropagationState> {
        const auto satellite = platform::sgp4::Satellite::create(e.name, e.line1, e.line2);
        if (!satellite) return std::nullopt;
        const auto state = SGP4Propagator::propagate(*satellite, e, date);
        if (!state) return std::nullopt;
        return *state;
    };
}

// Child over a prebuilt propagator.
auto propagatorChild(Date date) {
    return [date](const SGP4Propagator& p) -> std::optional<PropagationState> {
        const auto state = p.propagate(date);
        if (!state) return std::nullopt;
        return *state;
    };
}

} // namespace

PropagationMap propagate(std::span<const TLEElements> elements, Date date) {
    return toMap(elements, elementChild(date));
}

std::vector<NormalizedState> propagateToNormalized(std::span<const TLEElements> elements, Date date) {
    return toNormalized(elements, elementChild(date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(std::span<const TLEElements> elements,
                                                                           Date date) {
    return toNormalizedWithVelocity(elements, elementChild(date));
}

PropagationMap propagate(std::span<const SGP4Propagator> propagators, Date date) {
    return toMap(propagators, propagatorChild(date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(
    std::span<const SGP4Propagator> propagators, Date date) {
    return toNormalizedWithVelocity(propagators, propagatorChild(date));
}

} // namespace zelto::BulkPropagator
