/*
 * Tests MetalRenderer on a headless device: loading the library from whichever shader sources a
 * resource folder holds, required versus optional stages, extrapolation feeding the satellite
 * stage, frame callbacks and matrices, clearing, asynchronous screenshots, main-thread checks,
 * update routing, tile logging, lens-flare occlusion and pointer input. The fixture points the
 * camera down -Z from distance 5 and puts the Sun and the Moon out of view, so frames hold little
 * but what a test adds. Helper methods build temporary folders by copying or rewriting the
 * bundle's .glsl files. ScopedBundleOverride makes the renderer load from such a folder for one
 * scope. One test reads GL depth state straight from the context after a frame.
 */
#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>

#include <stb_image.h>

// With this macro defined before the include, glcorearb.h declares the GL functions as prototypes,
// so glGetIntegerv and glGetBooleanv can be called directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

using namespace testsupport;

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

// Each point has progress 1 and opaque white, so a two-point polyline gives the fixed vertex
// counts checked after clearing.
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
        // The Sun out of sight, behind the camera.
        renderer->updateSunPosition({0, 0, 450});
        // The Moon out of the way too.
        renderer->updateMoonPosition({60, 0, 0});
    }

    // A resource folder holding every shader source, with the named
    // functions taken out of the library (their tags renamed).
    fs::path sourcesWithout(std::initializer_list<std::string> functions) {
        // The TempDir is kept in `folders` so the folder stays until the fixture is destroyed;
        // returning only the path of a local TempDir would hand back a removed folder.
        const fs::path folder = folders.emplace_back(std::make_unique<testsupport::TempDir>("zelto-viz"))->path();
        const auto real = platform::Bundle::forModule("ZeltoViz");
        for (const auto& entry : fs::directory_iterator(real.directory())) {
            // Only .glsl files are rewritten; every other resource is linked in place, so textures
            // and data stay shared with the real bundle.
            if (entry.path().extension() != ".glsl") {
                // The other resources as they are.
                fs::create_symlink(entry.path(), folder / entry.path().filename());
                continue;
            }
            std::string text = testsupport::readFile(entry.path());
            for (const auto& name : functions) {
                // A function is tagged by a line "//! <stage> <name>"; the trailing newline keeps
                // a name from matching a longer one, and the renamed tag leaves the source
                // compiling while a lookup by the old name fails. Only the first match per stage
                // is renamed.
                for (const char* stage : {"//! vertex ", "//! fragment ", "//! compute "}) {
                    const std::string tag = stage + name + "\n";
                    if (auto at = text.find(tag); at != std::string::npos) {
                        text.replace(at, tag.size(), stage + name + "_removed\n");
                    }
                }
            }
            // Every source file is written, changed or not, so the folder always holds the full
            // set.
            std::ofstream(folder / entry.path().filename()) << text;
        }
        return folder;
    }

    // A resource folder holding only some of the shader sources.
    fs::path sourcesFolder(std::initializer_list<const char*> names) {
        const fs::path folder = folders.emplace_back(std::make_unique<testsupport::TempDir>("zelto-viz"))->path();
        const auto real = platform::Bundle::forModule("ZeltoViz");
        for (const char* name : names) {
            // Names the bundle lacks are skipped without error, so an empty list gives a folder
            // with no sources.
            if (auto source = real.url(name, "glsl")) fs::copy_file(*source, folder / (std::string(name) + ".glsl"));
        }
        return folder;
    }

    std::unique_ptr<MetalRenderer> renderer;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
};

TEST_F(MetalRendererTest, LibraryJoinsOnlyTheSourcesThatArePresent) {
    {
        // With only the extrapolation source, the library loads with its single compute function,
        // but the renderer still needs its drawing stages.
        platform::ScopedBundleOverride bundle("ZeltoViz", sourcesFolder({"ExtrapolateShaders"}));
        auto partial = MetalRenderer::loadMetalLibrary(device);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->functionNames(), std::vector<std::string>{"extrapolate_satellites"});
        // Required stages are missing: no renderer.
        EXPECT_FALSE(MetalRenderer::make(device));
    }
    {
        // No sources at all: no library, and therefore no renderer.
        platform::ScopedBundleOverride bundle("ZeltoViz", sourcesFolder({}));
        EXPECT_FALSE(MetalRenderer::loadMetalLibrary(device));
        EXPECT_FALSE(MetalRenderer::make(device));
    }
}

TEST_F(MetalRendererTest, AMissingOptionalStageLeavesItOut) {
    const fs::path folder = sourcesFolder({"SatelliteShaders", "ExtrapolateShaders", "MoonShaders", "EarthShaders", "TileShaders"});
    // The track sources without the marker's functions.
    const auto real = platform::Bundle::forModule("ZeltoViz");
    const auto source = real.url("OrbitTrackShaders", "glsl");
    ASSERT_TRUE(source) << "OrbitTrackShaders.glsl missing from the resources";
    std::string text = testsupport::readFile(*source);
    // Cutting the text at the marker's vertex tag drops that function and everything after it; if
    // the tag were absent, find would return npos and substr would keep the whole text.
    text = text.substr(0, text.find("//! vertex location_marker_vertex"));
    std::ofstream(folder / "OrbitTrackShaders.glsl") << text;
    platform::ScopedBundleOverride bundle("ZeltoViz", folder);
    auto withoutMarker = MetalRenderer::make(device);
    ASSERT_TRUE(withoutMarker);
    EXPECT_EQ(withoutMarker->locationMarkerPipeline(), nullptr);
    // A renderer without the marker stage must accept marker updates and ignore them.
    withoutMarker->updateLocationMarker(Float3(0, 0, 1));  // nothing to update, no failure
}

TEST_F(MetalRendererTest, FrameMovesSatellitesByTheExtrapolationInterval) {
    platform::gpu::OffscreenSurfaceView view(device, 64, 64);
    // In the view plane z = 0: (2, 0, 0) moving at 0.1 radii/s towards +Y
    // reaches (1.732, 1, 0) after 10.471976 s.
    renderer->extrapolator().uploadStates(std::vector{makeState({2, 0, 0}, {0, 0.1f, 0}, 0.6f, {1, 1, 1, 1})});
    // The interval sent to the compute pass; the frame draws the extrapolated position rather than
    // the uploaded one.
    renderer->extrapolateDt = 10.471976f;
    renderer->draw(view);
    auto pixels = view.readPixels();
    // (1.732, 1) at depth 5: x = 32 + 32 * 1.732 * 2.414 / 5 = 58.8, y = 32 - 15.5 = 16.5.
    EXPECT_EQ(pixelAt(pixels, 64, 58, 16)[0], 255);
    // The start (2, 0) would project near x = 32 + 32 * 2 * 2.414 / 5 = 62.9 on row 32, so that
    // pixel staying dark shows the dot moved.
    EXPECT_LT(pixelAt(pixels, 64, 63, 32)[0], 128);  // not at the start position (2, 0)
    // The satellite stage draws straight from the extrapolator's output buffer, with one instance
    // per uploaded state.
    EXPECT_EQ(renderer->satellitePipeline().instanceBuffer(), renderer->extrapolator().outputBuffer());
    EXPECT_EQ(renderer->satellitePipeline().instanceCount(), 1);
}

TEST_F(MetalRendererTest, FrameCallsBackFirstAndKeepsItsMatricesForTheNext) {
    // A zero-width view makes draw return before the callback runs.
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
    // The callback runs before this frame's matrices are computed, so on the first frame it still
    // sees the initial identity.
    EXPECT_EQ(seen, glm::mat4(1.0f));  // before the first frame: identity
    // 40 by 20 gives an aspect of 2.
    EXPECT_EQ(renderer->lastAspect, 2.0f);
    const glm::mat4 first = renderer->viewProjectionMatrix();
    EXPECT_EQ(first, renderer->camera().projectionMatrix(2.0f) * renderer->camera().viewMatrix());
    renderer->camera().distance = 7;
    renderer->draw(view);
    // After the distance change the callback still sees the previous frame's matrix, since this
    // frame's is computed after it.
    EXPECT_EQ(seen, first);

    // With no device the view is skipped entirely: the call count stays at 2.
    view.setDevice(nullptr);  // a detached view draws nothing
    renderer->draw(view);
    EXPECT_EQ(calls, 2);
}

// clearAllBuffers empties the tracks, borders, marker and extrapolator, but leaves the
// inter-satellite links and GPS lines drawable.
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
    // Two points give two line vertices for the links and four ribbon vertices for the GPS line,
    // two per point.
    EXPECT_EQ(renderer->islPipeline().lineVertexCount(), 2);
    EXPECT_EQ(renderer->gpsLinePipeline().ribbonVertexCount(), 4);
    // The satellite stage still draws what it was last given.
    renderer->draw(view);
    EXPECT_EQ(renderer->satellitePipeline().instanceCount(), 1);
    // Byte 2 of BGRA is red; the red satellite at (0, 0, 2), between Earth and eye, still covers
    // the centre of the 32 by 32 frame.
    EXPECT_EQ(pixelAt(view.readPixels(), 32, 16, 16)[2], 255);
}

// Drains the main queue until `done` or a bound of attempts.
template <typename Done>
bool drainUntil(Done done) {
    // At most 2000 rounds of running pending main-queue work with a 1 ms sleep, so a file that
    // never appears fails after about two seconds rather than hanging.
    for (int i = 0; i < 2000 && !done(); ++i) {
        platform::dispatch::MainQueue::main().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST_F(MetalRendererTest, ScreenshotIsTakenOnceWithoutWaitingForTheFrame) {
    const testsupport::TempDir folder("zelto-still");
    const fs::path path = folder.path() / "still.png";
    // One red dot in the middle of the frame, between the Earth and the eye.
    renderer->updateSatellitePositions({makeInstance({0, 0, 2}, 0.5f, {1, 0, 0, 1})});
    platform::gpu::OffscreenSurfaceView view(device, 48, 32);
    renderer->screenshotPath = path.string();
    renderer->draw(view);
    // The frame takes the path and resets it, which is what keeps a later frame from writing a
    // second shot.
    EXPECT_FALSE(renderer->screenshotPath);
    // The frame only queued the read; the file comes from a later drain.
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(drainUntil([&] { return fs::exists(path); }));
    int width = 0, height = 0, channels = 0;
    unsigned char* png = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    const auto drawn = view.readPixels();
    for (int i = 0; i < 48 * 32 * 4; i += 4) {
        // The PNG is RGBA and the view BGRA, so red and blue swap places while green stays put.
        ASSERT_EQ(png[i], drawn[i + 2]) << i;
        ASSERT_EQ(png[i + 2], drawn[i]) << i;
    }
    // (16 * 48 + 24) is the centre pixel of the 48 by 32 frame, where the red dot is.
    EXPECT_GT(png[(16 * 48 + 24) * 4 + 0], 150);  // red in the red channel
    EXPECT_EQ(png[(16 * 48 + 24) * 4 + 2], 0);
    EXPECT_EQ(png[3], 255);                        // opaque
    stbi_image_free(png);
    // No second shot, and no leftover temporary file.
    fs::remove(path);
    renderer->draw(view);
    // With no path set the frame queues nothing to write, so once the queue is empty the folder
    // must hold no file, temporary or final.
    drainUntil([] { return platform::dispatch::MainQueue::main().pendingCount() == 0; });
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(MetalRendererTest, AReleasedRendererSkipsItsScreenshot) {
    const testsupport::TempDir folder("zelto-still");
    const fs::path path = folder.path() / "still.png";
    platform::gpu::OffscreenSurfaceView view(device, 16, 16);
    renderer->screenshotPath = path.string();
    renderer->draw(view);
    // The renderer is destroyed while its read is still queued; the drained work must then write
    // nothing.
    renderer.reset();
    drainUntil([] { return platform::dispatch::MainQueue::main().pendingCount() == 0; });
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScreenshotFile, KeepsColourAndRowOrderAndIsOpaque) {
    const testsupport::TempDir folder("zelto-still");
    const fs::path path = folder.path() / "known.png";
    // Two by two, BGRA, top row first: blue, green / red, translucent white.
    const std::vector<std::uint8_t> bgra = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 40};
    ASSERT_TRUE(MetalRenderer::writePNG(path.string(), bgra, 2, 2));
    int width = 0, height = 0, channels = 0;
    unsigned char* png = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    const std::vector<std::uint8_t> rgba(png, png + 16);
    stbi_image_free(png);
    // Output rows keep their top-first order, channels become RGBA, and the translucent pixel's
    // alpha of 40 comes out as 255.
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
    // A path in a folder that does not exist: no file, a failure.
    EXPECT_FALSE(MetalRenderer::writePNG((folder.path() / "none" / "x.png").string(), bgra, 2, 2));
    // Three by two needs 24 bytes but only 16 are given, so the write fails.
    EXPECT_FALSE(MetalRenderer::writePNG(path.string(), bgra, 3, 2));
}

TEST_F(MetalRendererTest, CallsOffTheMainThreadStopTheProgram) {
    // The threadsafe style re-runs the test binary for each death test, so the spawned thread runs
    // in a fresh child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::gpu::OffscreenSurfaceView view(device, 8, 8);
    // The pattern is matched against the dying process's error output, naming the class whose
    // check fired.
    EXPECT_DEATH(std::thread([&] { renderer->draw(view); }).join(), "MetalRenderer");
    EXPECT_DEATH(std::thread([&] { renderer->extrapolator().uploadStates({}); }).join(), "SatelliteExtrapolator");
}

TEST_F(MetalRendererTest, LightDirectionIsStoredNormalised) {
    renderer->updateLightDirection({0, 0, 2});
    EXPECT_EQ(renderer->uniforms().lightDirection, Float3(0, 0, 1));
    // A zero vector cannot be normalised, so the previous direction is kept.
    renderer->updateLightDirection({0, 0, 0});  // no direction: the last one stays
    EXPECT_EQ(renderer->uniforms().lightDirection, Float3(0, 0, 1));
    renderer->updateEarthRotation(0.5f);
    EXPECT_EQ(renderer->earthNode().rotationAngle, 0.5f);
}

// The star field, atmosphere, Sun, spacecraft model, lens flare and location marker are optional:
// a renderer is made without any of them.
TEST_F(MetalRendererTest, CreationMakesEveryStageAndDropsOnlyOptionalOnes) {
    EXPECT_NE(renderer->starFieldPipeline(), nullptr);
    EXPECT_NE(renderer->atmospherePipeline(), nullptr);
    EXPECT_NE(renderer->sunPipeline(), nullptr);
    EXPECT_NE(renderer->jwstPipeline(), nullptr);
    EXPECT_NE(renderer->lensFlarePipeline(), nullptr);
    EXPECT_NE(renderer->locationMarkerPipeline(), nullptr);
    {
        platform::ScopedBundleOverride bundle(
            "ZeltoViz", sourcesWithout({"starfield_vertex", "atmosphere_fragment", "sun_fragment", "model_vertex",
                                        "lens_flare_fragment", "location_marker_vertex"}));
        platform::log::Capture log;
        auto reduced = MetalRenderer::make(device);
        ASSERT_TRUE(reduced);
        EXPECT_EQ(reduced->starFieldPipeline(), nullptr);
        EXPECT_EQ(reduced->atmospherePipeline(), nullptr);
        EXPECT_EQ(reduced->sunPipeline(), nullptr);
        EXPECT_EQ(reduced->jwstPipeline(), nullptr);
        EXPECT_EQ(reduced->lensFlarePipeline(), nullptr);
        EXPECT_EQ(reduced->locationMarkerPipeline(), nullptr);
        // A missing optional stage logs nothing on the system channel.
        EXPECT_TRUE(log.texts(platform::log::Channel::system).empty());
        // Updates of absent stages do nothing; the frame skips them: the
        // lit Earth in the middle, and around it only the clear colour (no
        // stars, no atmosphere's glow, no Sun, no spacecraft).
        reduced->updateSunPosition({0, 0, -450});
        reduced->updateJWSTPosition({0, 1.6f, 0});
        reduced->updateLightDirection({0, 0, 1});
        reduced->camera().setAzimuthElevation(1.5707964f, 0.0f);
        reduced->camera().distance = 5.0f;
        reduced->updateMoonPosition({60, 0, 0});
        constexpr int size = 32;
        platform::gpu::OffscreenSurfaceView view(device, size, size);
        view.clearColor = {0.2, 0, 0, 1};
        reduced->draw(view);
        const auto pixels = view.readPixels();
        // A clear red of 0.2 is 51 in BGRA's third byte, with alpha 255.
        const std::array<int, 4> clear{0, 0, 51, 255};
        EXPECT_NE(pixelAt(pixels, size, size / 2, size / 2), clear);
        EXPECT_GT(pixelAt(pixels, size, size / 2, size / 2)[0], 40) << "the lit ocean";
        // The Earth's disc has a radius of about 8 pixels here.
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Pixels within 10 of the centre are skipped, a margin over the disc's radius of
                // about 8.
                if (std::hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) <= 10) continue;
                ASSERT_EQ(pixelAt(pixels, size, x, y), clear) << x << "," << y;
            }
        }
        // The full renderer draws more around it in the same frame.
        renderer->updateSunPosition({0, 0, -450});
        renderer->updateJWSTPosition({0, 1.6f, 0});
        renderer->updateLightDirection({0, 0, 1});
        platform::gpu::OffscreenSurfaceView full(device, size, size);
        full.clearColor = view.clearColor;
        renderer->draw(full);
        // The full renderer, fed the same Sun, spacecraft and light, must differ somewhere from
        // the reduced frame.
        EXPECT_NE(full.readPixels(), pixels);
    }
    struct Case {
        const char* function;
        const char* line;
    };
    // Each required function, when missing, stops creation and logs exactly one line; the expected
    // text depends on how that stage looks up its functions.
    const Case required[] = {
        {"earth_vertex", "MetalRenderer: pipeline creation failed: no vertex function"},
        {"moon_vertex", "MetalRenderer: pipeline creation failed: function \"moon_vertex\" not found in the library"},
        {"moon_fragment", "MetalRenderer: pipeline creation failed: function \"moon_fragment\" not found in the library"},
        {"satellite_vertex", "MetalRenderer: pipeline creation failed: no vertex function"},
        {"orbit_track_fragment", "MetalRenderer: pipeline creation failed: no fragment function"},
        {"border_vertex", "MetalRenderer: pipeline creation failed: no vertex function"},
        {"gps_line_fragment", "MetalRenderer: pipeline creation failed: no fragment function"},
        {"extrapolate_satellites",
         "MetalRenderer: pipeline creation failed: ExtrapolatorError.functionNotFound(extrapolate_satellites)"},
    };
    for (const Case& c : required) {
        // A new folder per case, so only one function is missing at a time.
        platform::ScopedBundleOverride bundle("ZeltoViz", sourcesWithout({c.function}));
        platform::log::Capture log;
        EXPECT_FALSE(MetalRenderer::make(device)) << c.function;
        EXPECT_EQ(log.texts(platform::log::Channel::system), std::vector<std::string>{c.line}) << c.function;
    }
}

TEST_F(MetalRendererTest, UpdatesReachTheirStages) {
    renderer->updateMoonPosition({0, 60, 0});
    EXPECT_EQ(renderer->moonPipeline().position, Float3(0, 60, 0));
    renderer->updateSunPosition({450, 0, 0});
    EXPECT_EQ(renderer->sunPipeline()->position, Float3(450, 0, 0));
    renderer->jwstPipeline()->isVisible = false;
    renderer->updateJWSTPosition({3, 0, 0});
    EXPECT_TRUE(renderer->jwstPipeline()->isVisible);
    EXPECT_EQ(renderer->jwstPipeline()->modelMatrix()[3], glm::vec4(3, 0, 0, 1));
    renderer->updateFootprint({0, 1.1f, 0}, 0.7f);
    renderer->clearAllBuffers();
    // The footprint set before clearing is still there after it.
    EXPECT_EQ(renderer->earthPipeline().footprintData.satPosition, Float3(0, 1.1f, 0));
    EXPECT_EQ(renderer->earthPipeline().footprintData.active, 0.7f);
}

TEST_F(MetalRendererTest, TilesOffLeaveTheTileCounterAlone) {
    // A tile service on the loopback interface that refuses connections.
    testsupport::TempDir cache("zelto-tiles");
    TileCache::Settings tiles;
    // Port 1 on the loopback address refuses connections, so no tile ever arrives and nothing is
    // drawn.
    tiles.serviceBase = "http://127.0.0.1:1";
    tiles.cacheDirectory = cache.path();
    renderer = MetalRenderer::make(device, tiles);
    ASSERT_TRUE(renderer);
    platform::log::Capture log;
    renderer->updateTiles(1.5f);
    // While tiles are off, updateTiles leaves the frame counter at zero.
    EXPECT_EQ(renderer->tileDebugFrameCount(), 0);
    renderer->tilesEnabled = true;
    for (int i = 0; i < 122; ++i) renderer->updateTiles(1.5f);
    EXPECT_EQ(renderer->tileDebugFrameCount(), 122);
    // With 122 enabled calls, the debug line appears on the 1st and the 121st, one in every 120.
    EXPECT_EQ(log.withPrefix("[Tiles] d=").size(), 2u);  // the 1st and the 121st call
    EXPECT_EQ(renderer->tileDrawCount(), 0);
}

TEST_F(MetalRendererTest, AnOccludedSunAddsNoFlare) {
    // A renderer without the flare stage gives the reference frame without any flare.
    platform::ScopedBundleOverride bundle("ZeltoViz", sourcesWithout({"lens_flare_vertex"}));
    auto withoutFlare = MetalRenderer::make(device);
    ASSERT_TRUE(withoutFlare);
    ASSERT_EQ(withoutFlare->lensFlarePipeline(), nullptr);
    auto frame = [&](MetalRenderer& r, Float3 sun) {
        r.camera().setAzimuthElevation(1.5707964f, 0.0f);
        r.camera().distance = 5.0f;
        r.updateSunPosition(sun);
        r.updateMoonPosition({60, 0, 0});
        platform::gpu::OffscreenSurfaceView view(device, 48, 32);
        r.draw(view);
        return view.readPixels();
    };
    // Straight behind the Earth, 0.1 radians inside its limb seen from 5 radii.
    const float angle = std::asin(0.2f) - 0.1f;
    const Float3 hidden = 450.0f * Float3(std::sin(angle), 0, -std::cos(angle));
    // A hidden Sun must leave the frame exactly as if the flare stage did not exist.
    EXPECT_EQ(frame(*renderer, hidden), frame(*withoutFlare, hidden));
    // Well outside the limb the flare adds light.
    const Float3 shown = 450.0f * Float3(std::sin(0.3f), 0, -std::cos(0.3f));
    EXPECT_NE(frame(*renderer, shown), frame(*withoutFlare, shown));
}

// The flare stage clears the depth state the Sun stage set whenever the Sun
// is in front of the camera, even when the flare is too faint to draw; with
// the Sun behind the camera it leaves that state alone.
TEST_F(MetalRendererTest, FlareStageClearsTheDepthStateOnlyForASunInFront) {
    const float hiddenAngle = std::asin(0.2f) - 0.1f;  // 0.1 radians inside the Earth's limb, seen from 5 radii
    struct Case {
        const char* name;
        Float3 sun;
        GLint depthFunction;
    };
    const Case cases[] = {
        {"behind the camera", {0, 0, 450}, GL_LESS},
        {"in front, hidden by the Earth", 450.0f * Float3(std::sin(hiddenAngle), 0, -std::cos(hiddenAngle)), GL_ALWAYS},
        {"in front, far off the screen", 450.0f * Float3(std::sin(1.2f), 0, -std::cos(1.2f)), GL_ALWAYS},
        {"in front, shown", 450.0f * Float3(std::sin(0.3f), 0, -std::cos(0.3f)), GL_ALWAYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->updateSunPosition(c.sun);
        platform::gpu::OffscreenSurfaceView view(device, 24, 16);
        renderer->draw(view);
        // The frame's last stage leaves its depth state in the context.
        GLint function = 0;
        // The query reads the context current on this thread, which this test takes to be the one
        // the frame drew with.
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        EXPECT_EQ(function, c.depthFunction);
        GLboolean writes = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        // Depth writes are off after the frame in every case, whatever the Sun's position.
        EXPECT_EQ(writes, GL_FALSE);
    }
}

TEST_F(MetalRendererTest, PointerInputMovesTheCameraAndStampsTheTime) {
    const double before = Date::now().timeIntervalSinceReferenceDate;
    renderer->lastInteractionTime = 0;
    ArcballCamera& camera = renderer->camera();

    // The wheel zooms as the camera's own step does, and ends a transition.
    camera.animateTo(20, 0.5f, 0.2f);
    ArcballCamera zoomed = camera;
    zoomed.zoom(2.0f);
    renderer->handleScrollWheel(2.0f);
    EXPECT_LT(camera.distance, 5.0f);
    EXPECT_EQ(camera.distance, zoomed.distance);
    // A wheel step ends the running transition as well as zooming.
    EXPECT_FALSE(camera.isAnimating());
    EXPECT_GE(renderer->lastInteractionTime, before);
    EXPECT_LE(renderer->lastInteractionTime, Date::now().timeIntervalSinceReferenceDate);

    // Moving only notes where the pointer is.
    renderer->lastInteractionTime = 0;
    const ArcballCamera still = camera;
    renderer->handleMouseMove(0.25f, -0.75f, 300, 40);
    EXPECT_EQ(renderer->mouseClipX, 0.25f);
    EXPECT_EQ(renderer->mouseClipY, -0.75f);
    // A plain move does not count as an interaction, so the stamp stays at zero.
    EXPECT_EQ(renderer->lastInteractionTime, 0);
    EXPECT_EQ(camera.distance, still.distance);
    EXPECT_EQ(camera.azimuth(), still.azimuth());
    EXPECT_EQ(camera.elevation(), still.elevation());

    // A drag turns the camera by the camera's own step for these deltas.
    ArcballCamera turned = camera;
    // Applying rotate to a copy gives the expected angles; a negative vertical delta lowers the
    // elevation.
    turned.rotate(30, -12);
    renderer->handleMouseDrag(30, -12);
    EXPECT_NE(camera.azimuth(), still.azimuth());
    EXPECT_EQ(camera.azimuth(), turned.azimuth());
    EXPECT_EQ(camera.elevation(), turned.elevation());
    EXPECT_LT(camera.elevation(), still.elevation());
    EXPECT_EQ(camera.distance, still.distance);
    EXPECT_GE(renderer->lastInteractionTime, before);
}

TEST(SatelliteCloud, UpdateReplacesTheInstancesWithOneSizeAndColour) {
    SatelliteCloud cloud;
    cloud.setInstances({SatelliteInstance{}, SatelliteInstance{}, SatelliteInstance{}});
    const std::vector<Float3> positions{{1, 0, 0}, {0, 2, 0}};
    const Float4 red{1, 0, 0, 1};
    struct Case {
        float size, expected;
    };
    // A negative size takes the shipped configuration's "leoDefault" (0.0055).
    const Case cases[] = {{0.02f, 0.02f}, {0.0f, 0.0f}, {-1.0f, 0.0055f}, {-0.0001f, 0.0055f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        cloud.update(positions, red, c.size);
        ASSERT_EQ(cloud.instances.size(), positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(cloud.instances[i].position, positions[i]);
            EXPECT_EQ(cloud.instances[i].size, c.expected);
            EXPECT_EQ(cloud.instances[i].color, red);
        }
    }
    // An empty list of positions leaves no instances at all.
    cloud.update({}, red, 0.01f);
    EXPECT_TRUE(cloud.instances.empty());
}

} // namespace
} // namespace zelto::test
