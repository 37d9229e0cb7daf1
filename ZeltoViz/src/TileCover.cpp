/*
 * Fills pieces with tiles that cover a listed tile. A held tile is used as it is. An unheld tile
 * is split into its four children, down to HeldTiles::depth levels, while some descendant within
 * reach is held. Any part still left uncovered is drawn from the listed tile's nearest held
 * ancestor, or is left out when there is none.
 */
#include "ZeltoViz/TileCover.hpp"

#include <optional>

namespace zelto {

namespace {

struct Cover {
    const TileCoordinate& listed;
    const HeldTiles& held;
    std::vector<TilePiece>& pieces;
    // The listed tile's nearest held ancestor, looked up once it is needed.
    std::optional<std::optional<TileCoordinate>> ancestor;

    // The ancestor lookup happens once and is shared by every uncovered part; the nested optional
    // tells "not yet looked up" apart from "no ancestor held".
    void part(const TileCoordinate& tile, int levelsLeft) {
        const HeldTiles::Holding holding = held.holding(tile);
        if (holding.held) {
            pieces.push_back({tile, tile, tile != listed});
            return;
        }
        if (levelsLeft > 0 && holding.holdsWithin(levelsLeft)) {
            for (int64_t dy = 0; dy < 2; ++dy)
                for (int64_t dx = 0; dx < 2; ++dx)
                    part(TileCoordinate(tile.zoom + 1, 2 * tile.x + dx, 2 * tile.y + dy), levelsLeft - 1);
            return;
        }
        if (!ancestor) ancestor = held.heldAncestor(listed);
        if (*ancestor) pieces.push_back({tile, **ancestor, true});
    }
};

} // namespace

void coverTile(const TileCoordinate& listed, const HeldTiles& held, std::vector<TilePiece>& pieces) {
    Cover{listed, held, pieces, std::nullopt}.part(listed, HeldTiles::depth);
}

} // namespace zelto
