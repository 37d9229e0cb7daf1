#include "GpuFixture.hpp"

#include "ZeltoViz/EarthPipeline.hpp"
#include "ZeltoViz/OrbitTrackPipeline.hpp"

#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

using Polyline = OrbitTrackPipeline::Polyline;

OrbitTrackPoint point(Float3 position, float progress, Float4 color = {1, 1, 1, 1}) {
    OrbitTrackPoint p;
    p.position = position;
    p.progress = progress;
    p.color = color;
    return p;
}

Polyline line(std::size_t count, float progress = 1.0f) {
    Polyline points;
    for (std::size_t i = 0; i < count; ++i) points.push_back(point({static_cast<float>(i), 0, 0}, progress));
    return points;
}

class OrbitTrackPipelineTest : public GpuFixture {
protected:
    OrbitTrackPipeline ribbon() { return {device, *library, "orbit_track_vertex", "orbit_track_fragment", true}; }
    OrbitTrackPipeline lines() { return {device, *library, "orbit_track_vertex", "orbit_track_fragment", false}; }
};

TEST_F(OrbitTrackPipelineTest, RibbonsDoubleEveryPointWithSignedProgress) {
    auto pipeline = ribbon();
    Polyline three{point({0, 0, 0}, 0.0f), point({1, 0, 0}, 0.5f), point({2, 0, 0}, 1.0f)};
    pipeline.updateTracks({line(1), three, line(0), line(2)});
    EXPECT_EQ(pipeline.ribbonVertexCount(), 10);
    // Skipped polylines leave no gap and no range.
    EXPECT_EQ(pipeline.trackRanges(), (std::vector<OrbitTrackPipeline::Range>{{0, 6}, {6, 4}}));
    auto vertices = readBack<OrbitTrackPoint>(*pipeline.ribbonBuffer(), 6);
    const float expected[] = {0.001f, -0.001f, 0.5f, -0.5f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vertices[i].progress, expected[i]) << i;
    EXPECT_EQ(vertices[3].position, Float3(1, 0, 0));
    EXPECT_EQ(pipeline.lineVertexCount(), 0);
}

TEST_F(OrbitTrackPipelineTest, LinesKeepPointsAsTheyAre) {
    auto pipeline = lines();
    pipeline.updateTracks({line(1), line(0), line(3, 0.25f)});
    EXPECT_EQ(pipeline.lineVertexCount(), 4);
    EXPECT_EQ(pipeline.lineRanges(), (std::vector<OrbitTrackPipeline::Range>{{0, 1}, {1, 3}}));
    EXPECT_EQ(readBack<OrbitTrackPoint>(*pipeline.lineBuffer(), 4)[3].progress, 0.25f);
    EXPECT_FALSE(pipeline.ribbonBuffer());
}

TEST_F(OrbitTrackPipelineTest, LineStripsAreDrawnTogetherWithoutJoiningThem) {
    // Two horizontal strips, one above the other, and a lone point: one
    // joined strip would run a diagonal through the middle of the frame.
    auto pipeline = lines();
    const Polyline upper{point({-1, 0.5f, 0}, 1), point({0, 0.5f, 0}, 1), point({1, 0.5f, 0}, 1)};
    const Polyline lower{point({-1, -0.5f, 0}, 1), point({1, -0.5f, 0}, 1)};
    pipeline.updateTracks({upper, line(1), lower});
    EXPECT_EQ(pipeline.lineRanges(), (std::vector<OrbitTrackPipeline::Range>{{0, 3}, {3, 1}, {4, 2}}));
    EXPECT_EQ(pipeline.lineIndexCount(), 6);  // three segments
    constexpr int size = 64;
    const auto pixels =
        renderFrame(size, size, [&](auto& encoder) { pipeline.encode(encoder, uniformsLookingFrom({0, 0, 5})); });
    auto litRows = [&](int x) {
        std::vector<int> rows;
        for (int y = 0; y < size; ++y)
            if (pixelAt(pixels, size, x, y)[0] > 0) rows.push_back(y);
        return rows;
    };
    // y = +-0.5 at 5 radii lies 7.7 pixels above and below the middle.
    for (int x : {20, 32, 44}) {
        SCOPED_TRACE(x);
        const auto rows = litRows(x);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_NEAR(rows[0], 24, 1);
        EXPECT_NEAR(rows[1], 39, 1);
    }

    // An update without segments draws nothing more.
    pipeline.updateTracks({line(1)});
    EXPECT_EQ(pipeline.lineIndexCount(), 0);
    const auto empty =
        renderFrame(size, size, [&](auto& encoder) { pipeline.encode(encoder, uniformsLookingFrom({0, 0, 5})); });
    for (std::size_t i = 0; i < empty.size(); i += 4) ASSERT_EQ(empty[i], 0) << i / 4;
}

TEST_F(OrbitTrackPipelineTest, BuffersGrowAndSurviveEmptyUpdates) {
    auto pipeline = lines();
    const std::pair<std::size_t, int> steps[] = {{100, 512}, {600, 1024}, {3000, 3000}};
    for (auto [count, capacity] : steps) {
        pipeline.updateTracks({line(count)});
        EXPECT_EQ(pipeline.lineBufferCapacity(), capacity) << count;
    }
    auto buffer = pipeline.lineBuffer();
    pipeline.updateTracks({});
    EXPECT_EQ(pipeline.lineVertexCount(), 0);
    EXPECT_TRUE(pipeline.lineRanges().empty());
    EXPECT_EQ(pipeline.lineBuffer(), buffer);
    pipeline.updateTracks({line(2000)});
    EXPECT_EQ(pipeline.lineBuffer(), buffer);

    auto ribbons = ribbon();
    // Single points draw nothing, but the first update still makes the buffer.
    ribbons.updateTracks({line(1)});
    EXPECT_EQ(ribbons.ribbonVertexCount(), 0);
    EXPECT_EQ(ribbons.bufferCapacity(), 512);
    ASSERT_TRUE(ribbons.ribbonBuffer());
    auto first = ribbons.ribbonBuffer();
    ribbons.updateTracks({line(50)});
    EXPECT_EQ(ribbons.ribbonBuffer(), first);
    EXPECT_EQ(ribbons.bufferCapacity(), 512);
    ribbons.updateTracks({line(1), line(1)});
    EXPECT_EQ(ribbons.ribbonVertexCount(), 0);
    EXPECT_TRUE(ribbons.trackRanges().empty());
    EXPECT_TRUE(ribbons.ribbonBuffer());
}

TEST_F(OrbitTrackPipelineTest, ABufferThatCannotGrowDrawsNothing) {
    auto small = platform::gpu::Device::makeHeadless({.maxBufferLength = 512 * 48});
    ASSERT_TRUE(small);
    auto smallLibrary = MetalRenderer::loadMetalLibrary(small);
    OrbitTrackPipeline pipeline(small, *smallLibrary, "orbit_track_vertex", "orbit_track_fragment", true);
    pipeline.updateTracks({line(200)});
    EXPECT_EQ(pipeline.ribbonVertexCount(), 400);
    pipeline.updateTracks({line(300)});
    EXPECT_EQ(pipeline.ribbonVertexCount(), 0);
    EXPECT_TRUE(pipeline.trackRanges().empty());
    EXPECT_EQ(pipeline.bufferCapacity(), 512);
}

TEST_F(OrbitTrackPipelineTest, RibbonsAreWidenedOnTheGpuAndFadeTowardsTheTail) {
    auto pipeline = ribbon();
    // A horizontal trail across the middle of the view, head on the right.
    Polyline trail;
    for (int i = 0; i <= 20; ++i) {
        trail.push_back(point({-2.0f + 0.2f * static_cast<float>(i), 0, 0}, static_cast<float>(i) / 20.0f, {0, 1, 0, 1}));
    }
    pipeline.updateTracks({trail});
    auto uniforms = uniformsLookingFrom({0, 0, 3});
    // The width is a fixed share of the screen: a frame big enough for a
    // band a few pixels wide.
    constexpr int size = 640;
    auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline.encode(encoder, uniforms); });
    auto band = [&](int x) {
        int sum = 0;
        for (int y = size / 2 - 3; y <= size / 2 + 2; ++y) sum += pixelAt(pixels, size, x, y)[1];
        return sum;
    };
    // Brighter at the head than at the tail; thin: nothing a few rows away.
    EXPECT_GT(band(size * 3 / 4), 250);
    EXPECT_LT(band(size / 4 + 20), band(size * 3 / 4) / 2);
    EXPECT_EQ(pixelAt(pixels, size, size * 3 / 4, size / 2 - 8)[1], 0);
    EXPECT_EQ(pixelAt(pixels, size, size * 3 / 4, size / 2 + 8)[1], 0);
}

TEST_F(OrbitTrackPipelineTest, ARibbonRunningBehindTheEyeKeepsItsWidth) {
    // Seen from the origin down -Z: a trail coming down the middle of the
    // screen, from NDC y -0.25 to -0.5, whose third point lies behind the
    // eye. Its projection through |w| would sit level with the first point,
    // turning the second point's sideways offset along the trail and
    // pinching the strip to nothing there; the true way on goes down towards
    // the near plane.
    auto pipeline = ribbon();
    pipeline.updateTracks({{point({0, -0.5f, -2}, 1), point({0, -0.5f, -1}, 1), point({0.6f, -0.75f, 3}, 1)}});
    FrameUniforms uniforms;
    uniforms.viewMatrix = ArcballCamera::lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    uniforms.projectionMatrix = ArcballCamera::perspective(1.5707964f, 1.0f, 0.01f, 500.0f);
    constexpr int size = 1024;  // the strip is about three pixels wide
    auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline.encode(encoder, uniforms); });
    auto covered = [&](float ndcY) {
        const int y = static_cast<int>((1.0f - (ndcY * 0.5f + 0.5f)) * size);
        int count = 0;
        for (int x = size / 2 - 8; x < size / 2 + 8; ++x) count += pixelAt(pixels, size, x, y)[1] > 128 ? 1 : 0;
        return count;
    };
    const float rows[] = {-0.3f, -0.4f, -0.45f, -0.48f};
    for (float y : rows) {
        EXPECT_GE(covered(y), 2) << y;
        EXPECT_LE(covered(y), 5) << y;
    }
}

TEST_F(OrbitTrackPipelineTest, BordersBehindTheEarthAreDroppedWithoutChangingThePicture) {
    // Circles of latitude all over a globe just above the Earth, seen from
    // three radii: the border stage (which drops what the Earth hides before
    // rasterising) and a plain line stage draw the same white lines.
    std::vector<Polyline> circles;
    for (int lat = -80; lat <= 80; lat += 10) {
        Polyline circle;
        const float phi = static_cast<float>(lat) * 0.017453292f;
        for (int lon = 0; lon <= 360; lon += 2) {
            const float lambda = static_cast<float>(lon) * 0.017453292f;
            const float r = 1.0015f;
            circle.push_back(point({r * std::cos(phi) * std::cos(lambda), r * std::sin(phi),
                                    r * std::cos(phi) * std::sin(lambda)},
                                   1.0f));
        }
        circles.push_back(circle);
    }
    OrbitTrackPipeline borders(device, *library, "border_vertex", "border_fragment", false);
    auto plain = lines();
    borders.updateTracks(circles);
    plain.updateTracks(circles);
    EarthPipeline earth(device, *library);
    auto uniforms = uniformsLookingFrom({0.6f, 1.2f, 2.6f});
    uniforms.borderDayColor = uniforms.borderNightColor = Float4(1, 1, 1, 1);
    constexpr int size = 256;
    auto frame = [&](OrbitTrackPipeline& stage) {
        return renderFrame(size, size, [&](auto& encoder) {
            earth.encode(encoder, uniforms);
            stage.encode(encoder, uniforms);
        });
    };
    const auto withBorders = frame(borders);
    EXPECT_EQ(withBorders, frame(plain));
    // The lines do show (the front of the globe is covered in them).
    int white = 0;
    for (std::size_t i = 0; i < withBorders.size(); i += 4) white += withBorders[i] == 255 && withBorders[i + 1] == 255;
    EXPECT_GT(white, 1000);
}

TEST_F(OrbitTrackPipelineTest, BordersTurnWithTheEarthAndTakeDayOrNightColour) {
    OrbitTrackPipeline borders(device, *library, "border_vertex", "border_fragment", false);
    // A short north-south outline on the +X side of the globe.
    borders.updateTracks({{point({1.01f, -0.5f, 0}, 1), point({1.01f, 0.5f, 0}, 1)}});
    auto uniforms = uniformsLookingFrom({5, 0, 0});
    uniforms.borderDayColor = {1, 0, 0, 1};
    uniforms.borderNightColor = {0, 0, 1, 1};
    auto column = [&](const FrameUniforms& u) {
        auto pixels = renderFrame(32, 32, [&](auto& encoder) { borders.encode(encoder, u); });
        auto left = pixelAt(pixels, 32, 15, 16), right = pixelAt(pixels, 32, 16, 16);
        return left[0] + left[2] > right[0] + right[2] ? left : right;
    };
    uniforms.lightDirection = {1, 0, 0};
    EXPECT_EQ(column(uniforms)[2], 255);  // day: red
    uniforms.lightDirection = {-1, 0, 0};
    EXPECT_EQ(column(uniforms)[0], 255);  // night: blue
    // Turned a quarter about +Y the outline leaves the middle of the view.
    uniforms.modelMatrix = EarthNode{1.5707964f}.modelMatrix();
    EXPECT_EQ(column(uniforms), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(OrbitTrackPipelineTest, MarkerShowsHidesAndReusesItsRecord) {
    LocationMarkerPipeline marker(device, *library);
    EXPECT_FALSE(marker.isVisible());
    marker.updatePosition(Float3(0, 0, 1.0f));
    ASSERT_TRUE(marker.isVisible());
    auto buffer = marker.positionBuffer();
    auto record = readBack<OrbitTrackPoint>(*buffer, 1)[0];
    EXPECT_EQ(record.position, Float3(0, 0, 1));
    EXPECT_EQ(record.progress, 1.0f);
    EXPECT_EQ(record.color, Float4(0.0f, 0.48f, 1.0f, 1.0f));
    auto uniforms = uniformsLookingFrom({0, 0, 5});
    // The marker has a fixed share of the screen: a frame where it spans pixels.
    auto shown = renderFrame(400, 400, [&](auto& encoder) { marker.encode(encoder, uniforms); });
    EXPECT_GT(pixelAt(shown, 400, 200, 200)[0], 200);  // blue centre dot

    marker.updatePosition(std::nullopt);
    EXPECT_FALSE(marker.isVisible());
    auto hidden = renderFrame(400, 400, [&](auto& encoder) { marker.encode(encoder, uniforms); });
    EXPECT_EQ(pixelAt(hidden, 400, 200, 200)[0], 0);
    marker.updatePosition(Float3(0.5f, 0, 1));
    EXPECT_EQ(marker.positionBuffer(), buffer);
}

TEST_F(OrbitTrackPipelineTest, AMarkerWithoutItsRecordStaysShownButDrawsNothing) {
    auto small = platform::gpu::Device::makeHeadless({.maxBufferLength = 32});
    ASSERT_TRUE(small);
    auto smallLibrary = MetalRenderer::loadMetalLibrary(small);
    LocationMarkerPipeline marker(small, *smallLibrary);
    marker.updatePosition(Float3(0, 0, 1.0f));
    EXPECT_TRUE(marker.isVisible());
    EXPECT_FALSE(marker.positionBuffer());
    platform::gpu::OffscreenSurfaceView view(small, 64, 64);
    view.clearColor = {0, 0, 0, 1};
    auto commands = platform::gpu::CommandQueue::make(small)->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
    marker.encode(*encoder, uniformsLookingFrom({0, 0, 5}));
    encoder->endEncoding();
    commands->commit();
    EXPECT_EQ(pixelAt(view.readPixels(), 64, 32, 32), (std::array<int, 4>{0, 0, 0, 255}));
}

} // namespace
} // namespace zelto::test
