#pragma once

#include "ZeltoCore/Vector.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

// One tile of a Web-Mercator imagery pyramid (zoom, column from longitude
// -180 eastward, row from the northern edge southward) and the tile maths of
// the imagery layer. Zoom levels 0 to 62 are meaningful (2^zoom and the column
// arithmetic must fit 64 bits); callers use at most 15.
struct TileCoordinate {
    int64_t zoom = 0;
    int64_t x = 0;
    int64_t y = 0;

    TileCoordinate() = default;
    TileCoordinate(int64_t zoom, int64_t x, int64_t y) : zoom(zoom), x(x), y(y) {}
    bool operator==(const TileCoordinate&) const = default;

    struct Bounds {
        double minLat, maxLat, minLon, maxLon; // degrees
    };

    static constexpr int64_t maxZoom = 62;

    // 2^zoom; 0 outside 0..62.
    int64_t tileCount() const;
    // "zoom/x/y.png"
    std::string path() const;
    Bounds bounds() const;
    // Nothing at zoom 0 (or below).
    std::optional<TileCoordinate> parent() const;

    // Zoom level (0 to 15) for a camera at this distance from the Earth's centre, in Earth radii.
    static int64_t zoomLevel(float distance);

    // Tiles around the point the camera looks at (Earth-fixed axes of the
    // rendering frame), nearest first, at most 1200.
    static std::vector<TileCoordinate> visibleTiles(Float3 eye, Float3 lookTarget, float distance, float fov,
                                                    float aspect);

    // Tiles covering a latitude/longitude box, nearest to the centre first, at
    // most 1200. Bounds that are not finite numbers, or a zoom outside 0..62, give none.
    static std::vector<TileCoordinate> tilesInRegion(int64_t zoom, double minLat, double maxLat, double minLon,
                                                     double maxLon, std::optional<double> centerLat,
                                                     std::optional<double> centerLon);

    // A point on the drawn (slightly flattened) globe, rendering frame.
    static Float3 latLonToSphere(float lat, float lon, float radius);
};

} // namespace zelto

template <>
struct std::hash<zelto::TileCoordinate> {
    size_t operator()(const zelto::TileCoordinate& t) const noexcept {
        size_t h = std::hash<int64_t>{}(t.zoom);
        h = h * 1000003u ^ std::hash<int64_t>{}(t.x);
        h = h * 1000003u ^ std::hash<int64_t>{}(t.y);
        return h;
    }
};
