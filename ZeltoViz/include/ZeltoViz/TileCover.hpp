#pragma once

#include "ZeltoViz/HeldTiles.hpp"

#include "ZeltoCore/TileCoordinate.hpp"

#include <vector>

namespace zelto {

// One part of a listed tile and the held image that covers it.
struct TilePiece {
    TileCoordinate tile;   // the part drawn, on its own mesh: the listed tile or one below it
    TileCoordinate image;  // the part itself, or an ancestor whose image is cut to it
    // Drawn with another image than the listed tile's own.
    bool standIn = false;
};

// Appends what draws the listed tile from the held imagery, each point of it
// at most once: its own image when held. Otherwise it is split into its
// children where tiles below it are held (down to HeldTiles::depth levels),
// each child drawn the same way, so that zooming out keeps the finer imagery
// on; a part with nothing held below shows the nearest held ancestor's image
// cut to it, so that zooming in keeps the coarser imagery on; and a part
// with neither is not drawn.
void coverTile(const TileCoordinate& listed, const HeldTiles& held, std::vector<TilePiece>& pieces);

} // namespace zelto
