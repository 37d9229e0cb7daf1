#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "TestSupport/TempDir.hpp"

#include <GL/gl.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdio>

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
        local.server.Get(R"(/ArcGIS/rest/services/World_Imagery/MapServer/tile/\d+/\d+/\d+)",
                         [this](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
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
    }

    // Runs tile updates and main-queue drains until every visible tile has a draw.
    bool loadTiles() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            renderer->updateTiles(1.0f);
            if (renderer->tileDrawCount() > 0 && renderer->tileCache().inflightCount() == 0) return true;
            platform::dispatch::MainQueue::main().waitForWork(std::chrono::milliseconds(10));
            platform::dispatch::MainQueue::main().runPending();
        }
        return false;
    }

    std::string jpeg;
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
    char expected[160];
    std::snprintf(expected, sizeof expected, "[Tiles] d=5.00 zoom=%lld visible=%zu cached=0 inflight=0 draws=0",
                  static_cast<long long>(TileCoordinate::zoomLevel(5.0f)), visible.size());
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

} // namespace
} // namespace zelto::test
