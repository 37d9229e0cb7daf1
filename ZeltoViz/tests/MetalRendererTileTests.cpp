#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "TestSupport/TempDir.hpp"

#include <GL/gl.h>

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>

using namespace testsupport;

namespace zelto::test {
namespace {

// The renderer's imagery layer against a tile service on the loopback
// interface that answers every tile with one solid green image.
class MetalRendererTileTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        if (HasFatalFailure()) return;
        std::vector<unsigned char> green(8 * 8 * 3);
        for (std::size_t i = 0; i < green.size(); i += 3) green[i + 1] = 255;
        stbi_write_jpg_to_func(
            [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &jpeg, 8,
            8, 3, green.data(), 95);
        answer = [this](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); };
        // A test may change the answer before it asks for a tile: matches
        // 1 to 3 are the zoom, the row and the column.
        local.server.Get(R"(/ArcGIS/rest/services/World_Imagery/MapServer/tile/(\d+)/(\d+)/(\d+))",
                         [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        local.start();
        TileCache::Settings settings;
        settings.serviceBase = local.base();
        settings.cacheDirectory = cache.path();
        renderer = MetalRenderer::make(device, settings);
        ASSERT_TRUE(renderer);
        // Looking at the globe from +Z, 5 radii out.
        renderer->camera().setAzimuthElevation(1.5707964f, 0.0f);
        renderer->camera().distance = 5.0f;
        renderer->updateMoonPosition({60, 0, 0});
        renderer->updateSunPosition({0, 0, 450});
        renderer->updateLightDirection({0, 0, 1});  // the Sun behind the camera
    }

    // Runs tile updates and main-queue drains until every visible tile has a draw.
    bool loadTiles() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(20 * testsupport::timeScale());
        while (std::chrono::steady_clock::now() < deadline) {
            renderer->updateTiles(1.0f);
            if (renderer->tileDrawCount() > 0 && renderer->tileCache().inflightCount() == 0) return true;
            platform::dispatch::MainQueue::main().waitForWork(std::chrono::milliseconds(10));
            platform::dispatch::MainQueue::main().runPending();
        }
        return false;
    }

    // Answers the tiles of the given level with an image in four coloured
    // quarters, red, green (north), blue, white (south); those of the levels
    // in `plain` with solid green; every other tile with 404.
    void answerQuarteredLevel(int64_t level, std::vector<int64_t> plain = {}) {
        constexpr int side = 16;
        std::vector<unsigned char> rgb(side * side * 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const auto& c = quarters[(y >= side / 2) * 2 + (x >= side / 2)];
                std::copy(c.begin(), c.end(), rgb.begin() + (y * side + x) * 3);
            }
        std::string png;
        stbi_write_png_to_func(
            [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &png,
            side, side, 3, rgb.data(), side * 3);
        answer = [png, level, plain, this](const httplib::Request& req, httplib::Response& res) {
            const int64_t zoom = std::stoll(req.matches[1]);
            if (zoom == level) {
                res.set_content(png, "image/png");
            } else if (std::find(plain.begin(), plain.end(), zoom) != plain.end()) {
                res.set_content(jpeg, "image/jpeg");
            } else {
                res.status = 404;
            }
        };
    }

    // Draws a frame and checks that each part of the globe in view shows its
    // quarter of a quartered image one level up: the quarter's colour at the
    // part's middle. Returns how many parts were in view.
    int expectQuarterColours(const std::vector<TileCoordinate>& parts, int frame) {
        platform::gpu::OffscreenSurfaceView view(device, frame, frame);
        view.setDelegate(renderer.get());
        view.draw();
        const auto pixels = view.readPixels();
        const glm::mat4 toClip = renderer->viewProjectionMatrix() * renderer->earthNode().modelMatrix();
        int checked = 0;
        for (const auto& part : parts) {
            // The middle in Mercator y, as the image's rows are.
            const auto b = part.bounds();
            const float middleLat =
                static_cast<float>(TileCoordinate(part.zoom + 1, 2 * part.x, 2 * part.y).bounds().minLat);
            const Float3 point =
                TileCoordinate::latLonToSphere(middleLat, static_cast<float>((b.minLon + b.maxLon) / 2), 1.005f);
            if (glm::dot(glm::normalize(point), glm::normalize(renderer->camera().eyePosition())) < 0.5f) continue;
            const glm::vec4 clip = toClip * glm::vec4(point, 1.0f);
            const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * frame);
            const int y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * frame);
            if (x < 1 || y < 1 || x >= frame - 1 || y >= frame - 1) continue;
            // Shaded by the Sun: each channel of the quarter's colour on or off.
            const auto& c = quarters[(part.y & 1) * 2 + (part.x & 1)];
            const auto bgra = pixelAt(pixels, frame, x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(c[k] ? bgra[2 - k] > 150 : bgra[2 - k] < 50)
                    << part.zoom << "/" << part.x << "/" << part.y << " channel " << k << ": " << bgra[2 - k];
            ++checked;
        }
        return checked;
    }

    std::vector<TileCoordinate> listed(float distance) const {
        return TileCoordinate::visibleTiles(renderer->camera().eyePosition(), Float3(0), distance, 0.7853981f, 1.0f);
    }

    static constexpr std::array<std::array<unsigned char, 3>, 4> quarters = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    std::string jpeg;
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    testsupport::LoopbackServer local;
    testsupport::TempDir cache{"zelto-tiles"};
    std::unique_ptr<MetalRenderer> renderer;
};

TEST_F(MetalRendererTileTest, VisibleTilesLoadAndCoverTheEarthAndTheBiasEndsWithThem) {
    platform::log::Capture log;
    renderer->tilesEnabled = true;
    renderer->updateTiles(1.0f);
    const auto lines = log.withPrefix("[Tiles] d=");
    ASSERT_EQ(lines.size(), 1u);
    const auto visible = TileCoordinate::visibleTiles(renderer->camera().eyePosition(), Float3(0), 5.0f, 0.7853981f, 1.0f);
    ASSERT_FALSE(visible.empty());
    // The level listed, not the finer one the distance alone would give.
    ASSERT_EQ(visible[0].zoom, 3);
    ASSERT_EQ(TileCoordinate::zoomLevel(5.0f), 4);
    char expected[160];
    std::snprintf(expected, sizeof expected, "[Tiles] d=5.00 zoom=3 visible=%zu cached=0 inflight=0 draws=0",
                  visible.size());
    EXPECT_EQ(lines[0], expected);

    ASSERT_TRUE(loadTiles());
    EXPECT_EQ(renderer->tileDrawCount(), static_cast<int>(visible.size()));
    EXPECT_EQ(renderer->tileCacheCount(), static_cast<int>(visible.size()));

    platform::gpu::OffscreenSurfaceView view(device, 64, 64);
    view.clearColor = {0, 0, 0, 1};
    view.setDelegate(renderer.get());
    view.draw();
    const auto pixels = view.readPixels();
    const auto centre = pixelAt(pixels, 64, 32, 32);  // BGRA
    EXPECT_GT(centre[1], 200);
    EXPECT_LT(centre[2], 60);
    EXPECT_LT(centre[0], 60);
    // The stages after the tiles draw without a depth bias.
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    // Clearing drops the draws; the textures stay in the cache.
    renderer->clearAllBuffers();
    EXPECT_EQ(renderer->tileDrawCount(), 0);
    EXPECT_EQ(renderer->tileCacheCount(), static_cast<int>(visible.size()));
    renderer->updateTiles(1.0f);
    EXPECT_EQ(renderer->tileDrawCount(), static_cast<int>(visible.size()));
    renderer->tilesEnabled = false;
    renderer->updateTiles(1.0f);
    EXPECT_EQ(renderer->tileDrawCount(), 0);
    view.draw();
    EXPECT_LT(pixelAt(view.readPixels(), 64, 32, 32)[1], 200);  // the Earth again
}

// While a finer level loads, each of its tiles shows the part of its held
// parent's image that covers it. The service knows only zoom 3; every finer
// tile is refused.
TEST_F(MetalRendererTileTest, ALevelStillLoadingShowsTheCoarserImageryInPlace) {
    answerQuarteredLevel(3);
    renderer->tilesEnabled = true;
    ASSERT_TRUE(loadTiles());
    ASSERT_EQ(listed(5.0f)[0].zoom, 3);

    // Closer: zoom 4, none of it in memory.
    renderer->camera().distance = 3.0f;
    const auto visible = listed(3.0f);
    ASSERT_EQ(visible[0].zoom, 4);
    renderer->updateTiles(1.0f);
    EXPECT_EQ(renderer->tileDrawCount(), static_cast<int>(visible.size())); // each tile once
    EXPECT_GE(expectQuarterColours(visible, 64), 4);
}

// Zooming out over finer tiles that pushed the coarser ones out of memory:
// each listed tile not held is drawn from its held children, each with its
// own image on its own patch. The service knows only zoom 4.
TEST_F(MetalRendererTileTest, ACoarserLevelStillLoadingShowsTheFinerImageryInPlace) {
    answerQuarteredLevel(4);
    renderer->tilesEnabled = true;
    renderer->camera().distance = 3.0f;
    const auto fine = listed(3.0f);
    ASSERT_EQ(fine[0].zoom, 4);
    ASSERT_TRUE(loadTiles());

    // Farther: zoom 3, none of it nor any coarser tile in memory.
    renderer->camera().distance = 5.0f;
    const auto coarse = listed(5.0f);
    ASSERT_EQ(coarse[0].zoom, 3);
    renderer->updateTiles(1.0f);
    std::vector<TileCoordinate> parts;
    int shown = 0;
    for (const auto& tile : fine) {
        if (std::find(coarse.begin(), coarse.end(), *tile.parent()) == coarse.end() ||
            !renderer->tileCache().heldTiles().holds(tile))
            continue;
        ++shown;
        for (int64_t k = 0; k < 4; ++k) parts.emplace_back(5, 2 * tile.x + (k & 1), 2 * tile.y + k / 2);
    }
    EXPECT_EQ(renderer->tileDrawCount(), shown);  // each once, nothing over another
    EXPECT_GE(expectQuarterColours(parts, 128), 16);
}

// In a full memory cache, the tiles a frame draws are the last to go, and of
// those the stand-ins before the listed level's own. Zoom 3 is listed; the
// service knows its tiles of even columns, every zoom-4 tile, and the
// zoom-10 tiles that fill the cache.
TEST_F(MetalRendererTileTest, AFullCacheDropsTheStandInsBeforeTheLevelInView) {
    answerQuarteredLevel(4, {3, 10});
    const auto base = answer;
    answer = [base](const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] == "3" && std::stoll(req.matches[3]) % 2 == 1) {
            res.status = 404;
        } else {
            base(req, res);
        }
    };
    renderer->tilesEnabled = true;
    renderer->camera().distance = 3.0f;
    ASSERT_TRUE(loadTiles());
    renderer->camera().distance = 5.0f;
    ASSERT_TRUE(loadTiles());
    auto& cache = renderer->tileCache();
    const auto coarse = listed(5.0f);
    std::vector<TileCoordinate> own, standIns;
    for (const auto& tile : coarse) {
        if (cache.heldTiles().holds(tile)) own.push_back(tile);
        for (int64_t k = 0; k < 4; ++k) {
            const TileCoordinate child(4, 2 * tile.x + (k & 1), 2 * tile.y + k / 2);
            if (tile.x % 2 == 1 && cache.heldTiles().holds(child)) standIns.push_back(child);
        }
    }
    ASSERT_FALSE(own.empty());
    ASSERT_GE(standIns.size(), 2u);

    // Fills the cache with tiles no frame draws, then draws a frame.
    auto load = [&](int64_t count, int64_t row) {
        std::vector<TileCoordinate> tiles;
        for (int64_t x = 0; x < count; ++x) tiles.emplace_back(10, x, row);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(60 * testsupport::timeScale());
        while (std::chrono::steady_clock::now() < deadline) {
            cache.requestTiles(tiles);
            if (cache.inflightCount() == 0 &&
                std::all_of(tiles.begin(), tiles.end(), [&](const auto& t) { return cache.heldTiles().holds(t); }))
                return true;
            platform::dispatch::MainQueue::main().waitForWork(std::chrono::milliseconds(10));
            platform::dispatch::MainQueue::main().runPending();
        }
        return false;
    };
    ASSERT_TRUE(load(static_cast<int64_t>(TileCache::maxMemoryTiles) - cache.cacheCount(), 0));
    ASSERT_EQ(cache.cacheCount(), static_cast<int>(TileCache::maxMemoryTiles));
    renderer->updateTiles(1.0f);

    // New tiles push out every tile not drawn and then one stand-in.
    const auto drawn = static_cast<int64_t>(own.size() + standIns.size());
    ASSERT_TRUE(load(static_cast<int64_t>(TileCache::maxMemoryTiles) - drawn + 1, 1));
    for (const auto& tile : own) EXPECT_TRUE(cache.heldTiles().holds(tile)) << tile.path();
    const auto kept = std::count_if(standIns.begin(), standIns.end(),
                                    [&](const auto& t) { return cache.heldTiles().holds(t); });
    EXPECT_EQ(kept, static_cast<std::ptrdiff_t>(standIns.size()) - 1);
}

} // namespace
} // namespace zelto::test
