#pragma once

#include "ZeltoCore/TileCoordinate.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>

namespace zelto {

// The imagery tiles held in memory, indexed so that whether a tile, or any
// tile a few levels below it, is held costs one lookup: each tile keeps a
// count of its held descendants per level, down to `depth` levels.
class HeldTiles {
public:
    static constexpr int depth = 3;

    struct Holding {
        bool held = false;
        // Held descendants 1, 2 and 3 levels down.
        std::array<int, depth> below{};
        // Whether a descendant at most `levels` (up to depth) down is held.
        bool holdsWithin(int levels) const;
        bool empty() const { return !held && !holdsWithin(depth); }
    };

    // Adding a held tile, or removing one not held, changes nothing.
    void add(const TileCoordinate& tile);
    void remove(const TileCoordinate& tile);

    bool holds(const TileCoordinate& tile) const;
    // The tile's own holding and its descendants' counts; empty for a tile
    // with nothing held at or below it.
    Holding holding(const TileCoordinate& tile) const;
    // The nearest held ancestor (parent, grandparent, ... up to zoom 0).
    std::optional<TileCoordinate> heldAncestor(const TileCoordinate& tile) const;
    std::size_t size() const { return count_; }

private:
    // Adds `step` to the counts of the tile's ancestors down to `depth` levels up.
    void countInAncestors(const TileCoordinate& tile, int step);

    std::unordered_map<TileCoordinate, Holding> index_;
    std::size_t count_ = 0;
};

} // namespace zelto
