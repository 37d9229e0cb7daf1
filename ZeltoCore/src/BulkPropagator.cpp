#include "ZeltoCore/BulkPropagator.hpp"

#include "ZeltoCore/BoundedParallel.hpp"
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace zelto::BulkPropagator {
namespace {

NoradID noradOf(const TLEElements& elements) { return elements.noradID; }
NoradID noradOf(const SGP4Propagator& propagator) { return propagator.elements().noradID; }

// What one child leaves behind: its result already in the form the caller
// asked for, so the conversion runs in parallel too.
template <typename Item>
struct Slot {
    Item item;
    NoradID norad;
    bool succeeded;
    bool superseded;  // a later input with the same number succeeded too

    bool kept() const { return succeeded && !superseded; }
    void supersede() { std::atomic_ref<bool>(superseded).store(true, std::memory_order_relaxed); }
};

// One slot per input, left unwritten until its child fills it: clearing
// them all first would be a serial pass on the calling thread.
template <typename Item>
class Slots {
    static_assert(std::is_trivially_destructible_v<Slot<Item>>);
    struct Release {
        void operator()(Slot<Item>* p) const { ::operator delete(p); }
    };

public:
    explicit Slots(size_t count)
        : slots_(static_cast<Slot<Item>*>(::operator new(std::max<size_t>(count, 1) * sizeof(Slot<Item>)))),
          count_(count) {}

    void fill(size_t i, const Slot<Item>& slot) { std::construct_at(slots_.get() + i, slot); }
    Slot<Item>& operator[](size_t i) { return slots_[i]; }
    const Slot<Item>* begin() const { return slots_.get(); }
    const Slot<Item>* end() const { return slots_.get() + count_; }

private:
    std::unique_ptr<Slot<Item>[], Release> slots_;
    size_t count_;
};

// For every NORAD number, the latest input whose child succeeded so far.
// Children record into it concurrently: lock-free open addressing over
// input indices (plus one; zero is an empty cell), a cell's number being
// that of the slot it points at; an index only ever grows, and whichever
// input loses (the earlier one) is marked superseded on the spot. So the
// duplicate rule needs no pass of its own over the catalogue.
template <typename Item>
class LatestSuccess {
public:
    LatestSuccess(size_t inputs, Slots<Item>& slots) : slots_(slots) {
        size_t capacity = 16;
        while (capacity < inputs * 2) capacity *= 2;
        mask_ = capacity - 1;
        cells_ = std::make_unique<std::atomic<uint32_t>[]>(capacity);
    }

    // The cell is most likely in another core's cache; asking for it early
    // hides that behind the child's work.
    void prefetch(NoradID norad) const { __builtin_prefetch(&cells_[firstCellOf(norad)], 1); }

    // After slot `index` holds its success.
    void record(NoradID norad, uint32_t index) {
        const uint32_t mine = index + 1;
        for (size_t cell = firstCellOf(norad);; cell = (cell + 1) & mask_) {
            uint32_t seen = cells_[cell].load(std::memory_order_acquire);
            while (true) {
                if (seen == 0) {
                    if (cells_[cell].compare_exchange_weak(seen, mine, std::memory_order_acq_rel)) return;
                    continue;
                }
                if (slots_[seen - 1].norad != norad) break;
                if (seen > mine) return slots_[index].supersede();
                if (cells_[cell].compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                    return slots_[seen - 1].supersede();
            }
        }
    }

private:
    size_t firstCellOf(NoradID norad) const {
        return static_cast<size_t>((static_cast<uint64_t>(norad) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }

    Slots<Item>& slots_;
    size_t mask_ = 0;
    std::unique_ptr<std::atomic<uint32_t>[]> cells_;
};

// Runs children over consecutive runs of at most `perChild` inputs (a
// block); each writes only its inputs' slots, so the outcome does not
// depend on the order children finish in. Kept is every success, except
// that of several successes with one NORAD number only the later input's
// counts. `block(inputs, states)` fills one state per input, nothing where
// it failed.
template <typename Item, typename Input, typename Block, typename Convert>
Slots<Item> runChildren(std::span<const Input> inputs, size_t perChild, Block block, Convert convert) {
    Slots<Item> slots(inputs.size());
    LatestSuccess<Item> latest(inputs.size(), slots);
    const size_t children = (inputs.size() + perChild - 1) / perChild;
    forEachBounded(children, maxChildrenInFlight, [&](size_t child) {
        const size_t first = child * perChild;
        const std::span<const Input> mine = inputs.subspan(first, std::min(perChild, inputs.size() - first));
        for (const Input& input : mine) latest.prefetch(noradOf(input));
        std::array<std::optional<PropagationState>, SGP4Propagator::maxTogether> states;
        block(mine, std::span(states).first(mine.size()));
        for (size_t k = 0; k < mine.size(); ++k) {
            const NoradID norad = noradOf(mine[k]);
            const std::optional<PropagationState>& state = states[k];
            slots.fill(first + k, {state ? convert(norad, *state) : Item{}, norad, state.has_value(), false});
            if (state) latest.record(norad, static_cast<uint32_t>(first + k));
        }
    });
    return slots;
}

template <typename Item>
std::vector<Item> keptItems(const Slots<Item>& slots, size_t count) {
    std::vector<Item> items;
    items.reserve(count);
    for (const auto& slot : slots)
        if (slot.kept()) items.push_back(slot.item);
    return items;
}

template <typename Input, typename Block>
PropagationMap toMap(std::span<const Input> inputs, size_t perChild, Block block) {
    const auto slots =
        runChildren<PropagationState>(inputs, perChild, block, [](NoradID, const PropagationState& s) { return s; });
    PropagationMap result;
    result.reserve(inputs.size());
    for (const auto& slot : slots)
        if (slot.kept()) result.emplace(slot.norad, slot.item);
    return result;
}

template <typename Input, typename Block>
std::vector<NormalizedState> toNormalized(std::span<const Input> inputs, size_t perChild, Block block) {
    return keptItems(runChildren<NormalizedState>(inputs, perChild, block,
                                                  [](NoradID norad, const PropagationState& s) {
                                                      return NormalizedState{
                                                          norad, CoordinateTransforms::temeToRendering(s.position)};
                                                  }),
                     inputs.size());
}

template <typename Input, typename Block>
std::vector<NormalizedStateWithVelocity> toNormalizedWithVelocity(std::span<const Input> inputs, size_t perChild,
                                                                  Block block) {
    return keptItems(
        runChildren<NormalizedStateWithVelocity>(inputs, perChild, block, [](NoradID norad, const PropagationState& s) {
            return NormalizedStateWithVelocity{norad, CoordinateTransforms::temeToRendering(s.position),
                                               CoordinateTransforms::temeVelocityToRendering(s.velocity)};
        }),
        inputs.size());
}

// One element set per child: its own package satellite, one propagation.
// (Building the satellite costs far more than propagating it, so pairing
// them in the package's lanes would gain little.)
constexpr size_t elementSetsPerChild = 1;
auto elementBlock(Date date) {
    return [date](std::span<const TLEElements> sets, std::span<std::optional<PropagationState>> states) {
        for (size_t k = 0; k < sets.size(); ++k) {
            const TLEElements& e = sets[k];
            const auto satellite = platform::sgp4::Satellite::create(e.name, e.line1, e.line2);
            if (!satellite) continue;
            if (const auto state = SGP4Propagator::propagate(*satellite, e, date)) states[k] = *state;
        }
    };
}

// Prebuilt propagators, a few per child, so that the package can propagate
// them side by side.
constexpr size_t propagatorsPerChild = SGP4Propagator::maxTogether;
auto propagatorBlock(Date date) {
    return [date](std::span<const SGP4Propagator> propagators, std::span<std::optional<PropagationState>> states) {
        SGP4Propagator::propagate(propagators, date, states);
    };
}

} // namespace

PropagationMap propagate(std::span<const TLEElements> elements, Date date) {
    return toMap(elements, elementSetsPerChild, elementBlock(date));
}

std::vector<NormalizedState> propagateToNormalized(std::span<const TLEElements> elements, Date date) {
    return toNormalized(elements, elementSetsPerChild, elementBlock(date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(std::span<const TLEElements> elements,
                                                                           Date date) {
    return toNormalizedWithVelocity(elements, elementSetsPerChild, elementBlock(date));
}

PropagationMap propagate(std::span<const SGP4Propagator> propagators, Date date) {
    return toMap(propagators, propagatorsPerChild, propagatorBlock(date));
}

std::vector<NormalizedStateWithVelocity> propagateToNormalizedWithVelocity(
    std::span<const SGP4Propagator> propagators, Date date) {
    return toNormalizedWithVelocity(propagators, propagatorsPerChild, propagatorBlock(date));
}

} // namespace zelto::BulkPropagator
