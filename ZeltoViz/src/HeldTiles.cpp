/*
 * Tracks which tiles are held and, for each tile, how many held descendants lie at each of the
 * first depth levels below it. Ancestor and near-descendant checks therefore need no tree walk.
 * add and remove keep count_ and these per-level counts in step. An entry whose Holding reports
 * empty() is erased from index_.
 */
#include "ZeltoViz/HeldTiles.hpp"

namespace zelto {

// below[k] counts held tiles k+1 levels down. The search stops at levels or depth, whichever is
// smaller.
bool HeldTiles::Holding::holdsWithin(int levels) const {
    for (int level = 0; level < levels && level < depth; ++level)
        if (below[static_cast<std::size_t>(level)] > 0) return true;
    return false;
}

void HeldTiles::add(const TileCoordinate& tile) {
    Holding& holding = index_[tile];
    // A second add of the same tile changes nothing, which keeps the counts exact.
    if (holding.held) return;
    holding.held = true;
    ++count_;
    countInAncestors(tile, 1);
}

void HeldTiles::remove(const TileCoordinate& tile) {
    const auto it = index_.find(tile);
    if (it == index_.end() || !it->second.held) return;
    it->second.held = false;
    if (it->second.empty()) index_.erase(it);
    --count_;
    countInAncestors(tile, -1);
}

void HeldTiles::countInAncestors(const TileCoordinate& tile, int step) {
    auto ancestor = tile.parent();
    for (std::size_t level = 0; ancestor && level < depth; ++level, ancestor = ancestor->parent()) {
        Holding& holding = index_[*ancestor];
        // Level 0 is the parent, so below[0] counts held children. Ancestors more than depth
        // levels up are not counted.
        holding.below[level] += step;
        if (holding.empty()) index_.erase(*ancestor);
    }
}

bool HeldTiles::holds(const TileCoordinate& tile) const { return holding(tile).held; }

HeldTiles::Holding HeldTiles::holding(const TileCoordinate& tile) const {
    const auto it = index_.find(tile);
    // A tile with no entry reads as a default Holding.
    return it == index_.end() ? Holding{} : it->second;
}

std::optional<TileCoordinate> HeldTiles::heldAncestor(const TileCoordinate& tile) const {
    for (auto ancestor = tile.parent(); ancestor; ancestor = ancestor->parent())
        if (holds(*ancestor)) return ancestor;
    return std::nullopt;
}

} // namespace zelto
