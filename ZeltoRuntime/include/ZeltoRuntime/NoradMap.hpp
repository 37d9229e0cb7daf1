#pragma once

#include "ZeltoCore/TLEElements.hpp"

#include "Log/Precondition.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelto {

// A map keyed by NORAD number for the per-propagation tables: entries stand
// in one array in insertion order, found through an open-addressing index,
// so building one for every satellite costs two allocations rather than one
// per entry. Reads like the standard maps (find, at, contains, iteration
// over pairs); there is no erase.
template <typename V>
class NoradMap {
public:
    using value_type = std::pair<NoradID, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    NoradMap() = default;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    void reserve(size_t count) {
        entries_.reserve(count);
        if (slotsFor(count) > slots_.size()) rebuild(slotsFor(count));
    }

    // Keeps the storage for the next fill.
    void clear() {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), 0u);
    }

    // A key already present takes the new value in its old place.
    void insert_or_assign(NoradID key, const V& value) {
        if (slotsFor(entries_.size() + 1) > slots_.size()) rebuild(slotsFor(entries_.size() + 1));
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == 0) {
                entries_.emplace_back(key, value);
                slots_[i] = static_cast<uint32_t>(entries_.size());
                return;
            }
            if (entries_[slot - 1].first == key) {
                entries_[slot - 1].second = value;
                return;
            }
        }
    }

    // Fills this map and `twin` from one list in one pass: the same keys in
    // the same places, this map's values from valueOf(item) and the twin's
    // from twinValueOf(item). A later item with a key already seen wins.
    template <typename Items, typename ValueOf, typename U, typename TwinValueOf>
    void assignWithTwin(const Items& items, ValueOf valueOf, NoradMap<U>& twin, TwinValueOf twinValueOf) {
        clear();
        twin.clear();
        reserve(items.size());
        twin.entries_.reserve(items.size());
        const size_t mask = slots_.size() - 1;
        for (const auto& item : items) {
            const NoradID key = item.noradID;
            for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
                const uint32_t slot = slots_[i];
                if (slot == 0) {
                    entries_.emplace_back(key, valueOf(item));
                    twin.entries_.emplace_back(key, twinValueOf(item));
                    slots_[i] = static_cast<uint32_t>(entries_.size());
                    break;
                }
                if (entries_[slot - 1].first == key) {
                    entries_[slot - 1].second = valueOf(item);
                    twin.entries_[slot - 1].second = twinValueOf(item);
                    break;
                }
            }
        }
        twin.slots_ = slots_;
    }

    const_iterator find(NoradID key) const {
        if (slots_.empty()) return end();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == 0) return end();
            if (entries_[slot - 1].first == key) return entries_.begin() + (slot - 1);
        }
    }

    bool contains(NoradID key) const { return find(key) != end(); }
    size_t count(NoradID key) const { return contains(key) ? 1 : 0; }

    // The key must be present (find() is the call for one that may not be).
    const V& at(NoradID key) const {
        const auto it = find(key);
        platform::precondition(it != end(), "NoradMap::at", "no entry for the key");
        return it->second;
    }

    // Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const NoradMap& a, const NoradMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const auto it = b.find(key);
            if (it == b.end() || !(it->second == value)) return false;
        }
        return true;
    }

private:
    template <typename>
    friend class NoradMap;

    // At most half the index is occupied, so probe runs stay short.
    static size_t slotsFor(size_t count) { return count == 0 ? 0 : std::bit_ceil(count * 2); }

    static size_t hash(NoradID key) {
        // Fibonacci hashing spreads the (often consecutive) numbers over the index.
        return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 17);
    }

    void rebuild(size_t slotCount) {
        slots_.assign(slotCount, 0);
        const size_t mask = slotCount - 1;
        for (size_t e = 0; e < entries_.size(); ++e) {
            size_t i = hash(entries_[e].first) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = static_cast<uint32_t>(e + 1);
        }
    }

    std::vector<value_type> entries_;
    std::vector<uint32_t> slots_;  // 0: empty; otherwise an entry's index + 1
};

} // namespace zelto
