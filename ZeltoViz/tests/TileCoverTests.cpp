/*
 * Tests coverTile, which fills a list of pieces for a listed tile from a set of held tiles, each
 * piece pairing a tile at or below the listed one with a held image at or above it. Each table row
 * names the held tiles and the expected pieces. The pieces are first compared as sorted text, then
 * checked against rules that hold whatever the row: each piece stays inside the listed tile, shows
 * a held image that contains it, and overlaps no other piece; held tiles within reach are covered;
 * and with an ancestor or the tile itself held, the pieces fill the tile exactly.
 */
#include "ZeltoViz/TileCover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zelto {
namespace {

// Shifting x and y right by the zoom difference gives the tile's ancestor at above's zoom. For
// example, (5, 10, 21) against (3, 2, 5) shifts by 2, giving 10 >> 2 = 2 and 21 >> 2 = 5, so it
// matches.
bool isAtOrBelow(const TileCoordinate& tile, TileCoordinate above) {
    if (tile.zoom < above.zoom) return false;
    const int64_t levels = tile.zoom - above.zoom;
    return TileCoordinate(above.zoom, tile.x >> levels, tile.y >> levels) == above;
}

std::string name(const TilePiece& p) { return p.tile.path() + " from " + p.image.path(); }

// What draws a listed tile (3, 2, 5), each point at most once.
TEST(TileCover, DrawsEachPartOnceFromTheNearestImageHeld) {
    const TileCoordinate listed(3, 2, 5);
    const TileCoordinate parent(2, 1, 2), grandparent(1, 0, 1);
    const TileCoordinate nw(4, 4, 10), ne(4, 5, 10), sw(4, 4, 11), se(4, 5, 11);
    const TileCoordinate neNw(5, 10, 20), neNe(5, 11, 20), neSw(5, 10, 21), neSe(5, 11, 21);
    const TileCoordinate deep(6, 21, 41);  // three levels below: inside ne's north-west child
    struct Row {
        const char* name;
        std::vector<TileCoordinate> held;
        std::vector<TilePiece> pieces;
    };
    // Each expected piece is {tile drawn, image shown, standIn}. standIn is false only when a tile
    // shows its own image.
    const std::vector<Row> rows = {
        {"own", {listed, parent, nw}, {{listed, listed, false}}},
        {"ancestor", {grandparent}, {{listed, grandparent, true}}},
        {"nearest ancestor", {grandparent, parent}, {{listed, parent, true}}},
        {"children", {nw, ne, sw, se, parent}, {{nw, nw, true}, {ne, ne, true}, {sw, sw, true}, {se, se, true}}},
        {"some children, the rest from the ancestor",
         {ne, sw, grandparent},
         {{nw, grandparent, true}, {ne, ne, true}, {sw, sw, true}, {se, grandparent, true}}},
        {"two levels down, the rest from the ancestor",
         {neSw, parent},
         {{nw, parent, true},
          {neNw, parent, true},
          {neNe, parent, true},
          {neSw, neSw, true},
          {neSe, parent, true},
          {sw, parent, true},
          {se, parent, true}}},
        {"a child and a grandchild below another",
         {sw, neNe},
         {{neNe, neNe, true}, {sw, sw, true}}},
        {"three levels down, nothing else", {deep}, {{deep, deep, true}}},
        {"four levels down only", {TileCoordinate(7, 32, 80), parent}, {{listed, parent, true}}},
        {"nothing", {}, {}},
        {"only elsewhere", {TileCoordinate(3, 3, 5), TileCoordinate(4, 6, 10), TileCoordinate(2, 0, 2)}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HeldTiles held;
        for (const auto& t : row.held) held.add(t);
        std::vector<TilePiece> pieces;
        coverTile(listed, held, pieces);
        std::vector<std::string> got, expected;
        for (const auto& p : pieces) got.push_back(name(p) + (p.standIn ? "" : " (own)"));
        for (const auto& p : row.pieces) expected.push_back(name(p) + (p.standIn ? "" : " (own)"));
        // Sorting both lists makes the comparison independent of the order coverTile emits pieces
        // in.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);

        // Each piece lies inside the listed tile, shows a held image at or
        // above it, and overlaps no other piece.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(isAtOrBelow(pieces[i].tile, listed)) << name(pieces[i]);
            EXPECT_TRUE(held.holds(pieces[i].image)) << name(pieces[i]);
            EXPECT_TRUE(isAtOrBelow(pieces[i].tile, pieces[i].image)) << name(pieces[i]);
            // Tiles nest, so two pieces overlap only if one lies at or below the other.
            for (std::size_t j = 0; j < pieces.size(); ++j)
                EXPECT_TRUE(i == j || !isAtOrBelow(pieces[j].tile, pieces[i].tile)) << name(pieces[i]);
        }
        // Every held tile within reach below is drawn whole; with an
        // ancestor held, so is the whole listed tile.
        auto covered = [&](const TileCoordinate& t) {
            return std::any_of(pieces.begin(), pieces.end(), [&](const auto& p) { return isAtOrBelow(t, p.tile); });
        };
        for (const auto& t : row.held) {
            // A held tile deeper than HeldTiles::depth below the listed one is not required to be
            // drawn, as in the "four levels down only" row.
            const bool inReach = isAtOrBelow(t, listed) && t.zoom - listed.zoom <= HeldTiles::depth;
            EXPECT_TRUE(!inReach || covered(t)) << t.path();
        }
        if (held.heldAncestor(listed) || held.holds(listed)) {
            int64_t area = 0;  // in tiles three levels below the listed one
            // Area is counted in tiles three levels below the listed tile. A piece at the listed
            // zoom adds 1 << 6 = 64, a child adds 16, and a grandchild adds 4, so four children
            // sum to 64.
            for (const auto& p : pieces) area += int64_t{1} << (2 * (listed.zoom + 3 - p.tile.zoom));
            EXPECT_EQ(area, 64);
        }
    }
}

} // namespace
} // namespace zelto
