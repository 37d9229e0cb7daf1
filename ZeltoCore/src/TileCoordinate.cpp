#include "ZeltoCore/TileCoordinate.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

constexpr double pi = 3.141592653589793;
constexpr float piFloat = 3.1415925f; // as the globe mesh and the borders use

constexpr size_t maxTiles = 1200;
constexpr int64_t windowHalf = 25; // a 51 x 51 window at most

// Truncates toward zero into [lo, hi]. Converting a value outside int64 (or
// NaN) is undefined, so the clamp happens in double first; NaN gives lo.
int64_t truncateClamped(double t, int64_t lo, int64_t hi) {
    if (!(t > static_cast<double>(lo))) return lo;
    if (t >= static_cast<double>(hi)) return hi;
    return std::max(lo, std::min(hi, static_cast<int64_t>(t)));
}

int64_t lonToX(double lon, int64_t n) {
    const double t = std::fmod(std::fmod(lon + 180.0, 360.0) + 360.0, 360.0) / 360.0 * static_cast<double>(n);
    return truncateClamped(t, 0, n - 1);
}

int64_t latToY(double lat, int64_t n) {
    // Beyond the Mercator limit (about 85.05) every latitude maps to the edge
    // row; keeping off the poles keeps tan and 1/cos finite.
    lat = std::clamp(lat, -89.9, 89.9);
    const double r = lat * pi / 180.0;
    const double t = (1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / pi) * 0.5 * static_cast<double>(n);
    return truncateClamped(t, 0, n - 1);
}

// Columns x0..x1 (x1 may pass n - 1 and wraps) and rows y0..y1 of a region.
struct Span {
    int64_t x0, x1, y0, y1;
    bool fitsWindow() const {
        const int64_t columns = x1 - x0 + 1, rows = y1 - y0 + 1;
        return columns <= 2 * windowHalf + 1 && rows <= 2 * windowHalf + 1 &&
               columns * rows <= static_cast<int64_t>(maxTiles);
    }
};

Span regionSpan(int64_t n, double minLat, double maxLat, double minLon, double maxLon) {
    Span s{lonToX(minLon, n), lonToX(maxLon, n), latToY(maxLat, n), latToY(minLat, n)};
    if (maxLon - minLon >= 360.0) {
        // Every longitude: both ends would fall in one column.
        s.x0 = 0;
        s.x1 = n - 1;
    } else if (s.x1 < s.x0) {
        s.x1 += n; // across longitude 180
    }
    return s;
}

// Degrees of arc from the sub-camera point to where a ray leaving the camera
// `offNadir` radians from straight down meets the unit globe; the horizon
// when it passes it.
float groundAngle(float distance, float offNadir, float horizon) {
    const float s = distance * std::sin(offNadir);
    if (!(offNadir < piFloat / 2) || !(s < 1.0f)) return horizon;
    return std::min(horizon, (std::asin(s) - offNadir) * 180.0f / piFloat);
}

// Degrees of arc from the look point within which every point of the globe
// that the view shows lies: the view's corners are `beta` off its axis, the
// axis `delta` off straight down.
float viewReach(Float3 eye, Float3 dir, bool hitsGlobe, float distance, float horizon, float fov, float aspect) {
    // Looking past the globe, the look point is the one below the camera.
    if (!hitsGlobe) return horizon;
    const float beta = std::atan(std::tan(fov / 2.0f) * std::sqrt(1.0f + aspect * aspect));
    const float delta = std::acos(std::clamp(-glm::dot(dir, glm::normalize(eye)), -1.0f, 1.0f));
    return groundAngle(distance, beta + delta, horizon) + groundAngle(distance, delta, horizon);
}

std::optional<Float3> raySphereIntersect(Float3 origin, Float3 dir, float radius) {
    const float a = glm::dot(dir, dir);
    const float b = 2.0f * glm::dot(origin, dir);
    const float c = glm::dot(origin, origin) - radius * radius;
    const float d = b * b - 4.0f * a * c;
    if (d < 0) return std::nullopt;
    const float t = (-b - std::sqrt(d)) / (2.0f * a);
    if (t > 0) return origin + t * dir;
    return std::nullopt;
}

} // namespace

int64_t TileCoordinate::tileCount() const {
    // 2^63 does not fit a signed 64-bit integer.
    return (zoom >= 0 && zoom <= maxZoom) ? (int64_t{1} << zoom) : 0;
}

std::string TileCoordinate::path() const {
    return std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}

TileCoordinate::Bounds TileCoordinate::bounds() const {
    const double n = (zoom >= 0 && zoom <= 63) ? std::ldexp(1.0, static_cast<int>(zoom)) : 0.0;
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    Bounds b;
    b.maxLat = std::atan(std::sinh(pi * (1.0 - 2.0 * fy / n))) * 180.0 / pi;
    b.minLat = std::atan(std::sinh(pi * (1.0 - 2.0 * (fy + 1.0) / n))) * 180.0 / pi;
    b.minLon = fx / n * 360.0 - 180.0;
    b.maxLon = (fx + 1.0) / n * 360.0 - 180.0;
    return b;
}

std::optional<TileCoordinate> TileCoordinate::parent() const {
    if (zoom <= 0) return std::nullopt;
    return TileCoordinate(zoom - 1, x / 2, y / 2);
}

int64_t TileCoordinate::zoomLevel(float distance) {
    const float a = distance - 1.0f;
    if (!(a > 0.001f)) return 0;
    const float z = std::log2(2560.0f / (a * 31.997122f));
    if (!(z > 0.0f)) return 0;
    if (z >= 15.0f) return 15;
    return static_cast<int64_t>(z);
}

std::vector<TileCoordinate> TileCoordinate::visibleTiles(Float3 eye, Float3 lookTarget, float distance, float fov,
                                                         float aspect) {
    const float a = distance - 1.0f;
    if (!(a > 0.001f)) return {};
    const float base = aspect <= 1.0f ? 1706.6666f : 2560.0f * aspect / 1.5f;
    const float zf = std::log2(base / (40.74f * fov * a));
    // Zoom levels below 2 give no tiles; NaN fails the test as well.
    if (!(zf >= 2.0f)) return {};
    int64_t zoom = zf >= 15.0f ? 15 : static_cast<int64_t>(zf);

    const Float3 dir = glm::normalize(lookTarget - eye);
    const auto hit = raySphereIntersect(eye, dir, 1.0f);
    const Float3 point = hit ? *hit : glm::normalize(eye);

    // A hit on the unit sphere can come out a hair above 1.
    const float lat = std::asin(std::clamp(point.y, -1.0f, 1.0f)) * 180.0f / piFloat;
    const float lon = std::atan2(-point.z, point.x) * 180.0f / piFloat;

    const float groundWidth = 2.0f * a * std::tan(fov / 2.0f) * 180.0f / piFloat;
    const float horizon = std::acos(std::min(1.0f, 1.0f / distance)) * 180.0f / piFloat;
    float h = std::min(std::min(groundWidth, horizon) * 1.2f, 85.0f);
    float c = std::cos(piFloat * lat / 180.0f);
    if (c <= 0.1f) c = 0.1f;
    float w = std::min(std::max(1.0f, aspect) * h / c, 180.0f);

    // The box above is drawn for the flat ground below the camera; from near
    // the globe, its curve carries the corners of the view farther out (over
    // a pole, past the box). Widen the box to the cap that holds every point
    // the view can reach.
    const float reach = viewReach(eye, dir, hit.has_value(), distance, horizon, fov, aspect);
    if (reach > h) h = std::min(reach, 85.0f);
    if (std::fabs(lat) + reach >= 90.0f) {
        w = 180.0f;
    } else {
        const float capWidth = std::asin(std::min(1.0f, std::sin(reach * piFloat / 180.0f) /
                                                              std::cos(lat * piFloat / 180.0f))) *
                               180.0f / piFloat;
        w = std::min(std::max(w, capWidth), 180.0f);
    }
    // At the cap the view reaches round the globe: every longitude, with no
    // rounding of lon - w and lon + w left to make the two ends one column.
    const bool allLongitudes = w >= 180.0f;
    const double minLat = std::max(-85.0f, lat - h), maxLat = std::min(85.0f, lat + h);
    const double minLon = allLongitudes ? -180.0f : lon - w, maxLon = allLongitudes ? 180.0f : lon + w;

    // Where the region holds more tiles than one list may, the list would
    // cover only the part round the look point and leave the rest of the view
    // bare (near a pole, most of it: Mercator tiles shrink there). A coarser
    // level covers it whole; at zoom 2 every region fits.
    while (zoom > 2 && !regionSpan(int64_t{1} << zoom, minLat, maxLat, minLon, maxLon).fitsWindow()) --zoom;

    return tilesInRegion(zoom, minLat, maxLat, minLon, maxLon, static_cast<double>(lat), static_cast<double>(lon));
}

std::vector<TileCoordinate> TileCoordinate::tilesInRegion(int64_t zoom, double minLat, double maxLat, double minLon,
                                                          double maxLon, std::optional<double> centerLat,
                                                          std::optional<double> centerLon) {
    auto finite = [](std::optional<double> v) { return !v || std::isfinite(*v); };
    if (zoom < 0 || zoom > maxZoom) return {};
    if (!std::isfinite(minLat) || !std::isfinite(maxLat) || !std::isfinite(minLon) || !std::isfinite(maxLon) ||
        !finite(centerLat) || !finite(centerLon))
        return {};
    const int64_t n = int64_t{1} << zoom;
    const bool haveCenter = centerLat.has_value() && centerLon.has_value();

    auto [x0, x1, y0, y1] = regionSpan(n, minLat, maxLat, minLon, maxLon);
    if (x1 - x0 > 2 * windowHalf || y1 - y0 > 2 * windowHalf) {
        const int64_t cx = haveCenter ? lonToX(*centerLon, n) : (x0 + x1) / 2;
        const int64_t cy = haveCenter ? latToY(*centerLat, n) : (y0 + y1) / 2;
        x0 = cx - windowHalf;
        x1 = cx + windowHalf;
        y0 = std::max<int64_t>(0, cy - windowHalf);
        y1 = std::min<int64_t>(n - 1, cy + windowHalf);
    }
    if (y1 < y0) return {};

    std::vector<TileCoordinate> tiles;
    tiles.reserve(static_cast<size_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
            tiles.emplace_back(zoom, ((x % n) + n) % n, std::min(n - 1, std::max<int64_t>(0, y)));

    const int64_t cx = haveCenter ? lonToX(*centerLon, n) : (x0 + x1) / 2;
    const int64_t cy = haveCenter ? latToY(*centerLat, n) : (y0 + y1) / 2;
    // Columns are counted the short way round the globe, so that the tiles
    // just across longitude 180 from the centre are as near as they look.
    // Squares of differences up to 2^62 need 128 bits.
    auto distance = [cx, cy, n](const TileCoordinate& t) {
        const __int128 across = t.x > cx ? t.x - cx : cx - t.x;
        const __int128 dx = std::min<__int128>(across, n - across), dy = t.y - cy;
        return dx * dx + dy * dy;
    };
    std::stable_sort(tiles.begin(), tiles.end(),
                     [&](const TileCoordinate& a, const TileCoordinate& b) { return distance(a) < distance(b); });
    if (tiles.size() > maxTiles) tiles.resize(maxTiles);
    return tiles;
}

Float3 TileCoordinate::latLonToSphere(float lat, float lon, float radius) {
    const float phi = lat * piFloat / 180.0f;
    const float lambda = piFloat * lon / 180.0f;
    return Float3(radius * std::cos(phi) * std::cos(lambda), radius * 0.9966472f * std::sin(phi),
                  -radius * std::cos(phi) * std::sin(lambda));
}

} // namespace zelto
