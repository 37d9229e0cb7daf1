#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "Bundle/Bundle.hpp"
#include "TestSupport/TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

OrbitTrackPoint trackPoint(Float3 position) {
    OrbitTrackPoint p;
    p.position = position;
    p.progress = 1;
    p.color = {1, 1, 1, 1};
    return p;
}

class MetalRendererTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        renderer = MetalRenderer::make(device);
        ASSERT_TRUE(renderer);
        // Looking down the -Z axis from +Z at distance 5.
        renderer->camera().setAzimuthElevation(1.5707964f, 0.0f);
        renderer->camera().distance = 5.0f;
    }

    // A resource folder holding only some of the shader sources.
    fs::path sourcesFolder(std::initializer_list<const char*> names) {
        const fs::path folder = folders.emplace_back(std::make_unique<testsupport::TempDir>("zelto-viz"))->path();
        const auto real = platform::Bundle::forModule("ZeltoViz");
        for (const char* name : names) fs::copy_file(*real.url(name, "glsl"), folder / (std::string(name) + ".glsl"));
        return folder;
    }

    std::unique_ptr<MetalRenderer> renderer;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
};

TEST_F(MetalRendererTest, LibraryJoinsOnlyTheSourcesThatArePresent) {
    {
        platform::ScopedBundleOverride bundle("ZeltoViz", sourcesFolder({"ExtrapolateShaders"}));
        auto partial = MetalRenderer::loadMetalLibrary(device);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->functionNames(), std::vector<std::string>{"extrapolate_satellites"});
        // Required stages are missing: no renderer.
        EXPECT_FALSE(MetalRenderer::make(device));
    }
    {
        platform::ScopedBundleOverride bundle("ZeltoViz", sourcesFolder({}));
        EXPECT_FALSE(MetalRenderer::loadMetalLibrary(device));
        EXPECT_FALSE(MetalRenderer::make(device));
    }
}

TEST_F(MetalRendererTest, AMissingOptionalStageLeavesItOut) {
    const fs::path folder = sourcesFolder({"SatelliteShaders", "ExtrapolateShaders"});
    // The track sources without the marker's functions.
    const auto real = platform::Bundle::forModule("ZeltoViz");
    std::ifstream in(*real.url("OrbitTrackShaders", "glsl"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = text.substr(0, text.find("//! vertex location_marker_vertex"));
    std::ofstream(folder / "OrbitTrackShaders.glsl") << text;
    platform::ScopedBundleOverride bundle("ZeltoViz", folder);
    auto withoutMarker = MetalRenderer::make(device);
    ASSERT_TRUE(withoutMarker);
    EXPECT_EQ(withoutMarker->locationMarkerPipeline(), nullptr);
    withoutMarker->updateLocationMarker(Float3(0, 0, 1));  // nothing to update, no failure
}

TEST_F(MetalRendererTest, FrameMovesSatellitesByTheExtrapolationInterval) {
    platform::gpu::OffscreenSurfaceView view(device, 64, 64);
    // In the view plane z = 0: (2, 0, 0) moving at 0.1 radii/s towards +Y
    // reaches (1.732, 1, 0) after 10.471976 s.
    renderer->extrapolator().uploadStates(std::vector{makeState({2, 0, 0}, {0, 0.1f, 0}, 0.6f, {1, 1, 1, 1})});
    renderer->extrapolateDt = 10.471976f;
    renderer->draw(view);
    auto pixels = view.readPixels();
    // (1.732, 1) at depth 5: x = 32 + 32 * 1.732 * 2.414 / 5 = 58.8, y = 32 - 15.5 = 16.5.
    EXPECT_EQ(pixelAt(pixels, 64, 58, 16)[0], 255);
    EXPECT_EQ(pixelAt(pixels, 64, 63, 32)[0], 0);  // not at the start position (2, 0)
    EXPECT_EQ(renderer->satellitePipeline().instanceBuffer(), renderer->extrapolator().outputBuffer());
    EXPECT_EQ(renderer->satellitePipeline().instanceCount(), 1);
}

TEST_F(MetalRendererTest, FrameCallsBackFirstAndKeepsItsMatricesForTheNext) {
    platform::gpu::OffscreenSurfaceView empty(device, 0, 64);
    int calls = 0;
    glm::mat4 seen(0.0f);
    renderer->onFrame = [&] {
        ++calls;
        seen = renderer->viewProjectionMatrix();
    };
    renderer->draw(empty);
    EXPECT_EQ(calls, 0);

    platform::gpu::OffscreenSurfaceView view(device, 40, 20);
    renderer->draw(view);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, glm::mat4(1.0f));  // before the first frame: identity
    EXPECT_EQ(renderer->lastAspect, 2.0f);
    const glm::mat4 first = renderer->viewProjectionMatrix();
    EXPECT_EQ(first, renderer->camera().projectionMatrix(2.0f) * renderer->camera().viewMatrix());
    renderer->camera().distance = 7;
    renderer->draw(view);
    EXPECT_EQ(seen, first);

    view.setDevice(nullptr);  // a detached view draws nothing
    renderer->draw(view);
    EXPECT_EQ(calls, 2);
}

TEST_F(MetalRendererTest, ClearingKeepsLinksNavigationLinesAndTheLastInstances) {
    const std::vector<MetalRenderer::Polyline> polylines{{trackPoint({0, 0, 2}), trackPoint({1, 0, 2})}};
    renderer->updateOrbitTracks(polylines);
    renderer->updateCountryBorders(polylines);
    renderer->updateISLLinks(polylines);
    renderer->updateGPSLocationLines(polylines);
    renderer->updateLocationMarker(Float3(0, 0, 1));
    renderer->extrapolator().uploadStates(std::vector{makeState({0, 0, 2}, {0, 0, 0}, 0.8f, {1, 0, 0, 1})});
    platform::gpu::OffscreenSurfaceView view(device, 32, 32);
    renderer->draw(view);

    renderer->clearAllBuffers();
    EXPECT_EQ(renderer->extrapolator().instanceCount(), 0);
    EXPECT_EQ(renderer->orbitTrackPipeline().ribbonVertexCount(), 0);
    EXPECT_EQ(renderer->bordersPipeline().lineVertexCount(), 0);
    EXPECT_FALSE(renderer->locationMarkerPipeline()->isVisible());
    EXPECT_EQ(renderer->islPipeline().lineVertexCount(), 2);
    EXPECT_EQ(renderer->gpsLinePipeline().ribbonVertexCount(), 4);
    // The satellite stage still draws what it was last given.
    renderer->draw(view);
    EXPECT_EQ(renderer->satellitePipeline().instanceCount(), 1);
    EXPECT_EQ(pixelAt(view.readPixels(), 32, 16, 16)[2], 255);
}

TEST_F(MetalRendererTest, ScreenshotIsTakenOnce) {
    const testsupport::TempDir folder("zelto-still");
    const fs::path path = folder.path() / "still.png";
    renderer->updateSatellitePositions({});
    platform::gpu::OffscreenSurfaceView view(device, 48, 32);
    renderer->screenshotPath = path.string();
    renderer->draw(view);
    EXPECT_FALSE(renderer->screenshotPath);
    ASSERT_TRUE(fs::exists(path));
    std::ifstream png(path, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(MetalRendererTest, CallsOffTheMainThreadStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::gpu::OffscreenSurfaceView view(device, 8, 8);
    EXPECT_DEATH(std::thread([&] { renderer->draw(view); }).join(), "MetalRenderer");
    EXPECT_DEATH(std::thread([&] { renderer->extrapolator().uploadStates({}); }).join(), "SatelliteExtrapolator");
}

TEST_F(MetalRendererTest, LightDirectionIsStoredNormalised) {
    renderer->updateLightDirection({0, 0, 2});
    EXPECT_EQ(renderer->uniforms().lightDirection, Float3(0, 0, 1));
    renderer->updateLightDirection({0, 0, 0});  // no direction: the last one stays
    EXPECT_EQ(renderer->uniforms().lightDirection, Float3(0, 0, 1));
    renderer->updateEarthRotation(0.5f);
    EXPECT_EQ(renderer->earthNode().rotationAngle, 0.5f);
}

} // namespace
} // namespace zelto::test
