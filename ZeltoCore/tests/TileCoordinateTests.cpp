#include "ZeltoCore/CountryBorders.hpp"
#include "ZeltoCore/TileCoordinate.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

using namespace zelto;

namespace {

constexpr float quarterPi = 0.7853981f;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

bool contains(const TileCoordinate& t, double lat, double lon) {
    const auto b = t.bounds();
    return lat >= b.minLat && lat <= b.maxLat && lon >= b.minLon && lon <= b.maxLon;
}

TEST(TileCoordinate, PathBoundsParentAndCount) {
    const TileCoordinate t(2, 1, 1);
    EXPECT_EQ(t.path(), "2/1/1.png");
    EXPECT_EQ(TileCoordinate(3, 4, 2).path(), "3/4/2.png");
    const auto b = t.bounds();
    EXPECT_NEAR(b.minLat, 0.0, 1e-12);
    EXPECT_NEAR(b.maxLat, 66.51326, 1e-5);
    EXPECT_DOUBLE_EQ(b.minLon, -90.0);
    EXPECT_DOUBLE_EQ(b.maxLon, 0.0);
    EXPECT_NEAR(TileCoordinate(0, 0, 0).bounds().maxLat, 85.0511287798, 1e-9);

    EXPECT_FALSE(TileCoordinate(0, 0, 0).parent());
    EXPECT_EQ(TileCoordinate(5, 13, 7).parent(), TileCoordinate(4, 6, 3));

    EXPECT_EQ(TileCoordinate(0, 0, 0).tileCount(), 1);
    EXPECT_EQ(TileCoordinate(15, 0, 0).tileCount(), 32768);
    EXPECT_EQ(TileCoordinate(62, 0, 0).tileCount(), int64_t{1} << 62);
    // 2^63 does not fit: outside the pyramid, like a negative zoom.
    EXPECT_EQ(TileCoordinate(63, 0, 0).tileCount(), 0);
    EXPECT_EQ(TileCoordinate(-1, 0, 0).tileCount(), 0);

    std::unordered_set<TileCoordinate> set{{1, 0, 1}, {1, 0, 1}, {1, 1, 0}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TileCoordinate, ZoomLevelForDistance) {
    const std::pair<float, int64_t> cases[] = {{1.0005f, 0}, {5.0f, 4},  {1.01f, 12},    {1.0011f, 15},
                                               {0.5f, 0},    {1e30f, 0}, {INFINITY, 0}, {NAN, 0}};
    for (auto [distance, zoom] : cases) EXPECT_EQ(TileCoordinate::zoomLevel(distance), zoom) << distance;
}

TEST(TileCoordinate, LatLonToSphereAgreesWithTheBorders) {
    EXPECT_EQ(TileCoordinate::latLonToSphere(0, 0, 1), Float3(1, 0, 0));
    const Float3 east = TileCoordinate::latLonToSphere(0, 90, 1);
    EXPECT_NEAR(east.x, 0, 1e-6);
    EXPECT_NEAR(east.z, -1, 1e-6);
    const Float3 pole = TileCoordinate::latLonToSphere(90, 0, 1);
    EXPECT_NEAR(pole.y, 0.9966472f, 1e-6);
    EXPECT_NEAR(pole.x, 0, 1e-6);

    // The borders sit at 1.002 radii on the same flattened globe, so a border
    // vertex and a tile corner at one latitude and longitude line up.
    for (auto [lat, lon] : {std::pair{40.0f, -100.0f}, {0.0f, 90.0f}, {-33.9f, 18.4f}, {64.0f, 179.5f}}) {
        const std::string text = R"({"features":[{"geometry":{"type":"Polygon","coordinates":[[[)" +
                                 std::to_string(lon) + "," + std::to_string(lat) + "],[0,0],[1,1]]]}}]}";
        const Float3 border = CountryBorders::parse(text, Color(1))[0][0].position;
        const Float3 tile = TileCoordinate::latLonToSphere(lat, lon, 1.002f);
        EXPECT_NEAR(glm::length(border - tile), 0.0f, 1e-6) << lat << " " << lon;
    }
}

TEST(TileCoordinate, VisibleTilesAroundTheLookPoint) {
    EXPECT_TRUE(TileCoordinate::visibleTiles({0, 0, 1.0005f}, {0, 0, 0}, 1.0005f, quarterPi, 1.5f).empty());
    // log2(1706.67 / (40.74 * fov * 2)) = 1.5: zoom 1, no tiles.
    const float fov1 = 1706.6666f / (40.74f * 2.0f * std::pow(2.0f, 1.5f));
    EXPECT_TRUE(TileCoordinate::visibleTiles({0, 0, 3}, {0, 0, 0}, 3, fov1, 1.0f).empty());

    // Camera at (0, 0, 3): the look point is (0, 0, 1), latitude 0, longitude -90.
    const auto tiles = TileCoordinate::visibleTiles({0, 0, 3}, {0, 0, 0}, 3, 0.1f, 1.0f);
    ASSERT_FALSE(tiles.empty());
    const int64_t n = tiles[0].tileCount();
    // Longitude -90 lies on a column edge; the single-precision pi puts it a
    // hair west of the edge.
    EXPECT_EQ(tiles[0], TileCoordinate(tiles[0].zoom, n / 4 - 1, n / 2));
    EXPECT_TRUE(contains(tiles[0], 0, -90));
    // Looking away from the globe: the tiles centre below the camera all the
    // same, and reach as far as the globe can be seen.
    const auto away = TileCoordinate::visibleTiles({0, 0, 3}, {0, 5, 3}, 3, 0.1f, 1.0f);
    ASSERT_FALSE(away.empty());
    EXPECT_TRUE(contains(away[0], 0, -90));
    const double horizon = std::acos(1.0 / 3) * 180 / 3.141592653589793;
    EXPECT_TRUE(std::any_of(away.begin(), away.end(), [&](const TileCoordinate& t) { return contains(t, horizon - 1, -90); }));

    // Low and very wide: zoom 15 would need more tiles than a list holds, so a
    // coarser level lists the whole region, the first tile under the look point.
    const Float3 dir = glm::normalize(TileCoordinate::latLonToSphere(60, -100, 1));
    const auto many = TileCoordinate::visibleTiles(dir * 1.005f, {0, 0, 0}, 1.005f, 1.0f, 4.0f);
    ASSERT_FALSE(many.empty());
    EXPECT_LE(many.size(), 1200u);
    EXPECT_LT(many[0].zoom, 15);
    const double lookLat = std::asin(dir.y) * 180 / 3.141592653589793;
    const double lookLon = std::atan2(-dir.z, dir.x) * 180 / 3.141592653589793;
    EXPECT_TRUE(contains(many[0], lookLat, lookLon));
}

TEST(TileCoordinate, NearThePoleTheWindowIsCut) {
    // Straight above the north pole (the ray hit lands a hair above y = 1).
    const auto tiles = TileCoordinate::visibleTiles({0, 1.3f, 0}, {0, 0, 0}, 1.3f, quarterPi, 1.0f);
    ASSERT_FALSE(tiles.empty());
    std::set<int64_t> columns, rows;
    for (const auto& t : tiles) {
        columns.insert(t.x);
        rows.insert(t.y);
    }
    EXPECT_LE(columns.size(), 51u);
    EXPECT_LE(rows.size(), 51u);
    EXPECT_EQ(*rows.begin(), 0); // the northern edge row
}

// Every point of the globe that a camera looking at the centre shows lies in
// a listed tile, and the first tile holds the look point.
struct CameraPose {
    const char* what;
    float distance;
    float latitude; // of the camera, degrees
    float longitude;
    float aspect;
};

class TilesCoverTheView : public testing::TestWithParam<CameraPose> {};

TEST_P(TilesCoverTheView, EverySeenPointLiesInAListedTile) {
    const CameraPose& pose = GetParam();
    constexpr double degrees = 180 / 3.141592653589793;
    const float lat = glm::radians(pose.latitude), lon = glm::radians(pose.longitude);
    const Float3 eye =
        pose.distance * Float3(std::cos(lat) * std::cos(lon), std::sin(lat), -std::cos(lat) * std::sin(lon));
    const auto tiles = TileCoordinate::visibleTiles(eye, {0, 0, 0}, pose.distance, quarterPi, pose.aspect);
    ASSERT_FALSE(tiles.empty());
    auto listed = [&](double pointLat, double pointLon) {
        return std::any_of(tiles.begin(), tiles.end(),
                           [&](const TileCoordinate& t) { return contains(t, pointLat, pointLon); });
    };
    if (std::fabs(pose.latitude) < 90) {
        EXPECT_TRUE(contains(tiles[0], pose.latitude, std::atan2(-double(eye.z), double(eye.x)) * degrees));
    } else {
        EXPECT_EQ(tiles[0].y, pose.latitude > 0 ? 0 : tiles[0].tileCount() - 1); // any column holds a pole
    }

    // Rays through a grid over the whole screen, as the orbit camera frames
    // it: north up, any up straight over a pole.
    const Float3 forward = -glm::normalize(eye);
    const Float3 across = glm::cross(forward, Float3(0, 1, 0));
    const Float3 side = glm::normalize(glm::length(across) > 1e-6f ? across : glm::cross(forward, Float3(1, 0, 0)));
    const Float3 up = glm::cross(side, forward);
    const float halfHeight = std::tan(quarterPi / 2);
    constexpr int columns = 48, rows = 27;
    for (int i = 0; i <= rows; ++i) {
        for (int j = 0; j <= columns; ++j) {
            const Float3 ray = glm::normalize(forward + (2.0f * j / columns - 1) * halfHeight * pose.aspect * side +
                                              (2.0f * i / rows - 1) * halfHeight * up);
            const float b = glm::dot(eye, ray), c = glm::dot(eye, eye) - 1;
            if (b * b - c < 0) continue; // the sky
            const glm::dvec3 p = eye + (-b - std::sqrt(b * b - c)) * ray;
            const double pointLat = std::asin(std::clamp(p.y, -1.0, 1.0)) * degrees;
            if (std::fabs(pointLat) > 85.05) continue; // beyond the imagery
            const double pointLon = std::atan2(-p.z, p.x) * degrees;
            EXPECT_TRUE(listed(pointLat, pointLon)) << pointLat << ", " << pointLon << " is bare among " << tiles.size()
                                                    << " tiles of zoom " << tiles[0].zoom;
        }
    }
}

constexpr float wide = 16.0f / 9;

INSTANTIATE_TEST_SUITE_P(
    Poses, TilesCoverTheView,
    testing::Values(CameraPose{"equator_far", 5, 0, -100, wide}, CameraPose{"at_40_far", 5, 40, -100, wide},
                    CameraPose{"at_60_far", 5, 60, 20, wide}, CameraPose{"at_80_far", 5, 80, 20, wide},
                    CameraPose{"over_the_pole_far", 5, 90, 0, wide}, CameraPose{"south_60_far", 5, -60, 140, wide},
                    CameraPose{"equator_on_180", 3, 0, 179.5f, wide}, CameraPose{"at_60_mid", 3, 60, 170, wide},
                    CameraPose{"at_80_mid_square", 3, 80, 20, 1.0f}, CameraPose{"equator_near", 1.5f, 0, -100, wide},
                    CameraPose{"at_40_near", 1.5f, 40, -100, wide}, CameraPose{"at_60_near_on_180", 1.5f, 60, -179, wide},
                    CameraPose{"at_80_near", 1.5f, 80, 20, wide}, CameraPose{"over_the_pole_near", 1.5f, 90, 0, wide},
                    CameraPose{"south_pole_near_tall", 1.5f, -90, 0, 0.5f}, CameraPose{"at_70_close", 1.2f, 70, -100, wide},
                    CameraPose{"at_85_lowest", 1.02f, 85, 10, wide},
                    CameraPose{"south_85_lowest_square", 1.02f, -85, 37, 1.0f}, CameraPose{"over_the_pole_lowest", 1.02f, 90, 0, 2.4f}),
    [](const testing::TestParamInfo<CameraPose>& info) { return std::string(info.param.what); });

// A view near the globe far north shows few tiles even where the box round
// its look point holds more than one list: it keeps the level of the same
// view over the equator.
TEST(TileCoordinate, AViewThatFitsOneListKeepsItsLevel) {
    struct Case {
        float distance, latitude, aspect;
    } cases[] = {{1.02f, 70, 1}, {1.1f, 70, 1}, {1.2f, 65, 1}, {1.35f, 70, 1}, {1.05f, 60, wide}};
    auto levelAt = [](const Case& c, float latitude) {
        const float lat = glm::radians(latitude);
        const Float3 eye = c.distance * Float3(std::cos(lat), std::sin(lat), 0);
        const auto tiles = TileCoordinate::visibleTiles(eye, {0, 0, 0}, c.distance, quarterPi, c.aspect);
        return tiles.empty() ? int64_t{-1} : tiles[0].zoom;
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelAt(c, c.latitude), levelAt(c, 0)) << c.distance << " at " << c.latitude;
}

TEST(TileCoordinate, RegionsAcrossLongitude180AndOrder) {
    const auto tiles = TileCoordinate::tilesInRegion(3, -10, 10, 170, -170, std::nullopt, std::nullopt);
    std::set<int64_t> columns;
    for (const auto& t : tiles) columns.insert(t.x);
    EXPECT_EQ(columns, (std::set<int64_t>{7, 0}));
    EXPECT_EQ(tiles.size(), 4u);

    // A region all the way round holds every column, though its two ends
    // fall in one; so does one a little short of it whose ends do.
    for (auto [minLon, maxLon] : {std::pair{-180.0, 180.0}, {-250.0, 110.0}, {-170.0, 185.0}}) {
        columns.clear();
        for (const auto& t : TileCoordinate::tilesInRegion(3, -10, 10, minLon, maxLon, 0.0, 0.0)) columns.insert(t.x);
        EXPECT_EQ(columns.size(), 8u) << minLon;
    }

    // Nearness is counted the short way round: just across longitude 180
    // from the centre is next to it.
    const auto across = TileCoordinate::tilesInRegion(4, 0, 0, 140, -140, 0.0, 179.0);
    ASSERT_GE(across.size(), 3u);
    EXPECT_EQ(across[0].x, 15);
    EXPECT_TRUE(across[1].x == 0 || across[1].x == 14) << across[1].x;
    EXPECT_TRUE(across[2].x == 0 || across[2].x == 14) << across[2].x;

    const auto centred = TileCoordinate::tilesInRegion(4, -30, 30, -40, 40, 20.0, 10.0);
    ASSERT_FALSE(centred.empty());
    EXPECT_TRUE(contains(centred[0], 20, 10));
    auto dist = [&](const TileCoordinate& t) {
        const int64_t dx = t.x - centred[0].x, dy = t.y - centred[0].y;
        return dx * dx + dy * dy;
    };
    for (size_t i = 1; i < centred.size(); ++i) EXPECT_LE(dist(centred[i - 1]), dist(centred[i]));
}

TEST(TileCoordinate, UnusableInputsGiveNoTiles) {
    struct Case {
        const char* what;
        int64_t zoom;
        double minLat, maxLat, minLon, maxLon;
        std::optional<double> cLat, cLon;
    } cases[] = {
        {"NaN bound", 5, nan, 10, 0, 10, {}, {}},
        {"NaN longitude", 5, 0, 10, 0, nan, {}, {}},
        {"infinite longitude", 5, 0, 10, -inf, 10, {}, {}},
        {"NaN centre", 5, 0, 10, 0, 10, nan, 3.0},
        {"zoom 63", 63, 0, 10, 0, 10, {}, {}},
        {"negative zoom", -1, 0, 10, 0, 10, {}, {}},
        {"south above north", 5, 10, -10, 0, 10, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(TileCoordinate::tilesInRegion(c.zoom, c.minLat, c.maxLat, c.minLon, c.maxLon, c.cLat, c.cLon).empty())
            << c.what;

    EXPECT_TRUE(TileCoordinate::visibleTiles({NAN, 0, 3}, {0, 0, 0}, 3, 0.1f, 1).empty());
    EXPECT_TRUE(TileCoordinate::visibleTiles({0, 0, 3}, {0, 0, 0}, NAN, 0.1f, 1).empty());
    EXPECT_TRUE(TileCoordinate::visibleTiles({0, 0, 3}, {0, 0, 0}, 3, NAN, 1).empty());
    // A zero field of view asks for infinite detail: capped at 15.
    const auto sharp = TileCoordinate::visibleTiles({0, 0, 3}, {0, 0, 0}, 3, 0.0f, 1);
    ASSERT_FALSE(sharp.empty());
    EXPECT_EQ(sharp[0].zoom, 15);

    // Poles and the largest zoom stay within the pyramid.
    const auto poles = TileCoordinate::tilesInRegion(62, -90, 90, -180, 180, 90.0, 0.0);
    ASSERT_FALSE(poles.empty());
    for (const auto& t : poles) {
        ASSERT_GE(t.x, 0);
        ASSERT_LT(t.x, t.tileCount());
        ASSERT_GE(t.y, 0);
        ASSERT_LT(t.y, t.tileCount());
    }
    EXPECT_EQ(poles[0].y, 0);
}

} // namespace
