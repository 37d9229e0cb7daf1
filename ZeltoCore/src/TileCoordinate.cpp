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
    } else if (maxLon > minLon) {
        // The column edges the region crosses, counted on the unwrapped
        // longitudes: across longitude 180 the east end's column wraps below
        // the west end's, and nearly all the way round both ends can fall in
        // one column.
        const double crossed = std::floor((maxLon + 180.0) / 360.0 * static_cast<double>(n)) -
                               std::floor((minLon + 180.0) / 360.0 * static_cast<double>(n));
        s.x1 = s.x0 + truncateClamped(crossed, 0, n - 1);
    } else if (s.x1 < s.x0) {
        s.x1 += n; // across longitude 180
    }
    return s;
}

// The imagery's edge: the top row reaches it, a little past 85.
constexpr double mercatorLimit = 85.0511287798066;

// A latitude and longitude box; its longitudes are offsets from a centre
// longitude, so that a box across longitude 180 stays one range.
struct Box {
    double minLat = 90, maxLat = -90;
    double minOffset = 180, maxOffset = -180;
    bool allLongitudes = false;

    void take(double lat, double offset) {
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
        minOffset = std::min(minOffset, offset);
        maxOffset = std::max(maxOffset, offset);
    }
    void add(const Box& other) {
        take(other.minLat, other.minOffset);
        take(other.maxLat, other.maxOffset);
        allLongitudes = allLongitudes || other.allLongitudes || maxOffset - minOffset >= 360;
    }
    // In the pyramid's terms: latitudes within the imagery, longitudes
    // absolute, every longitude as -180..180.
    struct Region {
        double minLat, maxLat, minLon, maxLon;
    };
    Region absolute(double centerLon) const {
        return {std::max(-mercatorLimit, minLat), std::min(mercatorLimit, maxLat),
                allLongitudes ? -180 : centerLon + minOffset, allLongitudes ? 180 : centerLon + maxOffset};
    }
    Span span(int64_t n, double centerLon) const {
        const Region r = absolute(centerLon);
        return regionSpan(n, r.minLat, r.maxLat, r.minLon, r.maxLon);
    }
};

// Where a ray from `origin` along `dir` first meets the sphere, if ahead.
template <typename Vec>
std::optional<Vec> raySphereIntersect(Vec origin, Vec dir, typename Vec::value_type radius) {
    using Real = typename Vec::value_type;
    const Real a = glm::dot(dir, dir);
    const Real b = Real(2) * glm::dot(origin, dir);
    const Real c = glm::dot(origin, origin) - radius * radius;
    const Real d = b * b - Real(4) * a * c;
    if (d < 0) return std::nullopt;
    const Real t = (-b - std::sqrt(d)) / (Real(2) * a);
    if (t > 0) return origin + t * dir;
    return std::nullopt;
}

// The box that holds every point of the globe the view shows, the camera
// keeping north up as the orbit camera does. The view's part of the globe
// is bounded by where the screen's edges meet it and by the limb; latitude
// and longitude take their extremes there, or at a pole inside it.
std::optional<Box> viewFootprint(glm::dvec3 eye, glm::dvec3 forward, double tanHalf, double aspect, double centerLon) {
    const double e = glm::length(eye);
    const glm::dvec3 outward = eye / e;
    glm::dvec3 right = glm::cross(forward, glm::dvec3(0, 1, 0));
    // Straight along the axis any up serves: the view of a pole is the same turned.
    if (glm::length(right) < 1e-9) right = glm::cross(forward, glm::dvec3(1, 0, 0));
    right = glm::normalize(right);
    const glm::dvec3 up = glm::cross(right, forward);
    auto inView = [&](glm::dvec3 point) {
        const glm::dvec3 v = point - eye;
        const double depth = glm::dot(v, forward);
        return depth > 0 && std::fabs(glm::dot(v, right)) <= tanHalf * aspect * depth &&
               std::fabs(glm::dot(v, up)) <= tanHalf * depth;
    };
    // A ray past the globe ends the view's part of it at the limb, in the
    // plane of the ray and the centre: found only with the centre in view.
    if (!inView(glm::dvec3(0))) return std::nullopt;

    Box box;
    auto take = [&](glm::dvec3 p) {
        const double lat = std::asin(std::clamp(p.y, -1.0, 1.0)) * 180 / pi;
        box.take(lat, std::remainder(std::atan2(-p.z, p.x) * 180 / pi - centerLon, 360.0));
    };
    constexpr int steps = 24;  // along each edge
    for (int edge = 0; edge < 4; ++edge) {
        for (int i = 0; i < steps; ++i) {
            const double t = -1 + 2.0 * i / steps;
            const double sx = edge == 0 ? t : edge == 1 ? 1 : edge == 2 ? -t : -1;
            const double sy = edge == 0 ? -1 : edge == 1 ? t : edge == 2 ? 1 : -t;
            const glm::dvec3 ray = glm::normalize(forward + tanHalf * (aspect * sx * right + sy * up));
            if (const auto hit = raySphereIntersect(eye, ray, 1.0)) {
                take(*hit);
            } else {
                const glm::dvec3 across = glm::normalize(ray - glm::dot(ray, outward) * outward);
                take(outward / e + across * std::sqrt(std::max(0.0, 1 - 1 / (e * e))));
            }
        }
    }
    for (const double y : {1.0, -1.0}) {
        const glm::dvec3 pole(0, y, 0);
        if (glm::dot(pole, eye) > 1 && inView(pole)) {
            box.take(90 * y, 0);
            box.allLongitudes = true;
        }
    }
    // Between the samples an edge may bulge a little farther.
    const double latMargin = 0.02 * (box.maxLat - box.minLat) + 0.1;
    const double lonMargin = 0.02 * (box.maxOffset - box.minOffset) + 0.1;
    box.minLat -= latMargin;
    box.maxLat += latMargin;
    box.minOffset -= lonMargin;
    box.maxOffset += lonMargin;
    box.allLongitudes = box.allLongitudes || box.maxOffset - box.minOffset >= 360;
    return box;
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
    const float h = std::min(std::min(groundWidth, horizon) * 1.2f, 85.0f);
    float c = std::cos(piFloat * lat / 180.0f);
    if (c <= 0.1f) c = 0.1f;
    const float w = std::min(std::max(1.0f, aspect) * h / c, 180.0f);

    // The box above is drawn for the flat ground below the camera. From near
    // the globe, its curve carries the view farther (over a pole, round every
    // longitude): the region holds all the view shows as well. Looking past
    // the globe, or with its centre out of view, that is all up to the horizon.
    Box region;
    region.take(lat - h, -w);
    region.take(lat + h, w);
    region.allLongitudes = w >= 180.0f;
    const auto footprint =
        hit ? viewFootprint(glm::dvec3(eye), glm::dvec3(dir), std::tan(fov / 2.0), aspect, lon) : std::nullopt;
    Box seen;
    if (footprint) {
        seen = *footprint;
    } else {
        seen.take(lat - horizon, 0);
        seen.take(lat + horizon, 0);
        seen.allLongitudes = true;
    }
    region.add(seen);

    // Where the region holds more tiles than one list, the view alone is
    // listed (a list cut round the look point could leave part of it bare),
    // and where even that does not fit, a coarser level (Mercator tiles
    // shrink towards the poles) lists it; at zoom 2 every region fits.
    const double centerLat = lat, centerLon = lon;
    for (;; --zoom) {
        const int64_t n = int64_t{1} << zoom;
        const Span whole = region.span(n, centerLon);
        auto list = [&](const Box& box) {
            const Box::Region r = box.absolute(centerLon);
            return tilesInRegion(zoom, r.minLat, r.maxLat, r.minLon, r.maxLon, centerLat, centerLon);
        };
        if (zoom <= 2 || whole.fitsWindow()) return list(region);
        const Span view = seen.span(n, centerLon);
        if (view.fitsWindow()) return list(seen);
    }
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
