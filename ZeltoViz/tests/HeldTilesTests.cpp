/*
 * Checks that adding and removing a tile keeps, on each of its ancestors, per-level counts of held
 * descendants; a repeated add or remove counts once. Lookups find the nearest held ancestor of a
 * deeper tile. An ancestor's x and y halve with each level up.
 */
#include "ZeltoViz/HeldTiles.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zelto {
namespace {

TEST(HeldTiles, CountsHeldDescendantsDownToThreeLevels) {
    HeldTiles held;
    const TileCoordinate tile(9, 300, 200);
    held.add(tile);
    held.add(tile);  // already held: counted once
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(held.holds(tile));
    EXPECT_TRUE(held.holding(*tile.parent()).holdsWithin(1));
    const TileCoordinate grandparent(7, 75, 50), above(6, 37, 25), fourUp(5, 18, 12);
    EXPECT_FALSE(held.holding(grandparent).holdsWithin(1));
    EXPECT_TRUE(held.holding(grandparent).holdsWithin(2));
    // Three levels up: 300 and 200 shifted right by three give 37 and 25, so the count lands in
    // the last slot.
    EXPECT_EQ(held.holding(above).below, (std::array<int, 3>{0, 0, 1}));
    EXPECT_FALSE(held.holding(fourUp).holdsWithin(HeldTiles::depth));
    // 1201 and 803 shifted right by two give 300 and 200, so the held level-9 tile is found; a
    // tile is not its own ancestor.
    EXPECT_EQ(held.heldAncestor(TileCoordinate(11, 1201, 803)), tile);
    EXPECT_EQ(held.heldAncestor(tile), std::nullopt);

    held.add(TileCoordinate(9, 301, 200));  // a sibling
    EXPECT_EQ(held.holding(*tile.parent()).below[0], 2);
    held.remove(tile);
    held.remove(tile);  // no longer held: nothing changes
    EXPECT_FALSE(held.holds(tile));
    EXPECT_EQ(held.holding(*tile.parent()).below[0], 1);
    held.remove(TileCoordinate(9, 301, 200));
    EXPECT_EQ(held.size(), 0u);
    for (const auto& t : {tile, *tile.parent(), grandparent, above}) EXPECT_TRUE(held.holding(t).empty()) << t.path();
}

} // namespace
} // namespace zelto
