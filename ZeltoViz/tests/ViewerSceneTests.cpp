#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/SunPipeline.hpp"
#include "ZeltoViz/ViewerScene.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/SkyEphemeris.hpp"

#include "TestSupport/TempDir.hpp"

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

constexpr int size = 96;

// The viewer's scene at a fixed instant, drawn offscreen as the viewer's
// window draws it (the configuration's clear colour), with no tile service.
class ViewerSceneTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        if (HasFatalFailure()) return;
        TileCache::Settings settings;
        settings.serviceBase = "";
        settings.cacheDirectory = cache.path();
        renderer = MetalRenderer::make(device, settings);
        ASSERT_TRUE(renderer);
        renderer->tilesEnabled = true;
        scene = std::make_unique<ViewerScene>(*renderer, [this] { return instant; });
        renderer->onFrame = [this] { scene->frame(); };
        useView(size);
    }

    // A square frame of `side` pixels to draw into.
    void useView(int side) {
        view = std::make_unique<platform::gpu::OffscreenSurfaceView>(device, side, side);
        const auto clear = SatelliteClassification::shared().mtlClearColor();
        view->clearColor = {clear[0], clear[1], clear[2], clear[3]};
        view->setDelegate(renderer.get());
    }

    // The camera `distance` out along `direction`, looking at the centre.
    std::vector<std::uint8_t> drawFrom(Float3 direction, float distance) {
        direction = glm::normalize(direction);
        renderer->camera().setAzimuthElevation(std::atan2(direction.z, direction.x), std::asin(direction.y));
        renderer->camera().distance = distance;
        view->draw();
        return view->readPixels();
    }

    // Where a point of the scene lands in the last frame, in pixels.
    glm::vec2 screenPoint(Float3 point, int frame) const {
        const glm::vec4 clip = renderer->viewProjectionMatrix() * glm::vec4(point, 1.0f);
        return {(clip.x / clip.w * 0.5f + 0.5f) * frame, (0.5f - clip.y / clip.w * 0.5f) * frame};
    }
    // The pixel it falls in.
    std::pair<int, int> onScreen(Float3 point, int frame = size) const {
        const glm::vec2 at = screenPoint(point, frame);
        return {static_cast<int>(at.x), static_cast<int>(at.y)};
    }

    static int brightness(const std::array<int, 4>& bgra) { return bgra[0] + bgra[1] + bgra[2]; }

    bool isClearColour(const std::array<int, 4>& bgra) const {
        const auto clear = SatelliteClassification::shared().mtlClearColor();
        for (int c = 0; c < 3; ++c)
            if (std::abs(bgra[2 - c] - static_cast<int>(std::lround(clear[c] * 255))) > 2) return false;
        return true;
    }

    // Near the equinox the Sun lies far from the renderer's default light.
    Date instant = Date::fromUTC(2026, 9, 22, 12);
    TempDir cache{"zelto-viewer-tiles"};
    std::unique_ptr<MetalRenderer> renderer;
    std::unique_ptr<ViewerScene> scene;
    std::unique_ptr<platform::gpu::OffscreenSurfaceView> view;
};

TEST_F(ViewerSceneTest, TheEarthIsSeenFromAfarUnderADarkSkyLitFromTheSun) {
    const Float3 sun = SkyEphemeris::at(instant).sunDirection;

    // Far out, with the Sun behind the camera: the lit Earth fills the centre.
    const auto far = drawFrom(sun, 30);
    const auto centre = pixelAt(far, size, size / 2, size / 2);
    EXPECT_FALSE(isClearColour(centre));
    EXPECT_GT(brightness(centre), 60);
    EXPECT_FALSE(centre[2] > 240 && centre[1] > 240 && centre[0] > 220) << "the Sun's face";
    EXPECT_TRUE(isClearColour(pixelAt(far, size, 2, 2)));

    // Close in, the sky round the globe is the clear colour (stars aside).
    const auto near = drawFrom(sun, 3);
    int clearCorners = 0;
    for (auto [x, y] : {std::pair{1, 1}, {size - 2, 1}, {1, size - 2}, {size - 2, size - 2}})
        clearCorners += isClearColour(pixelAt(near, size, x, y));
    EXPECT_GE(clearCorners, 3);

    // Seen side-on, the half towards the Sun is the lit one.
    const Float3 side = glm::normalize(glm::cross(sun, Float3(0, 1, 0)));
    const auto across = drawFrom(side, 3);
    const float tilt = glm::radians(50.0f);
    const auto [dayX, dayY] = onScreen(std::cos(tilt) * side + std::sin(tilt) * sun);
    const auto [nightX, nightY] = onScreen(std::cos(tilt) * side - std::sin(tilt) * sun);
    EXPECT_GT(brightness(pixelAt(across, size, dayX, dayY)), 3 * brightness(pixelAt(across, size, nightX, nightY)) + 30);
}

// From as far out as the camera goes, on the night side, the Sun's disc
// stands round the Earth that hides its middle: the Sun lies some 700 Earth
// radii from the eye, well past the far plane of the view close in.
TEST_F(ViewerSceneTest, FromTheFarthestNightSideTheSunsDiscRingsTheEarth) {
    const Float3 sun = SkyEphemeris::at(instant).sunDirection;
    // A larger frame, so that the Earth covers more than its middle pixel.
    constexpr int wide = 240;
    useView(wide);
    const auto pixels = drawFrom(-sun, renderer->camera().maxDistance);
    const auto isSunFace = [](const std::array<int, 4>& bgra) { return bgra[2] > 240 && bgra[1] > 230; };

    // Where the Sun's centre and its limb land, and the Earth's limb.
    const Float3 sunCentre = renderer->sunPipeline()->position;
    const auto [x, y] = onScreen(sunCentre, wide);
    const Float3 across = glm::normalize(glm::cross(sunCentre, Float3(0, 0, 1)));
    const glm::vec2 middle = screenPoint(sunCentre, wide);
    const auto pixelsTo = [&](Float3 point) { return glm::length(screenPoint(point, wide) - middle); };
    const float sunPixels = pixelsTo(sunCentre + SunPipeline::radius * across);
    const float earthPixels = pixelsTo(across);
    ASSERT_GT(sunPixels, 4 * earthPixels);

    // Every pixel whose centre lies between the Earth's limb (and a margin)
    // and most of the way to the Sun's.
    int ring = 0, lit = 0;
    const int box = static_cast<int>(sunPixels) + 1;
    for (int py = y - box; py <= y + box; ++py)
        for (int px = x - box; px <= x + box; ++px) {
            const float r = glm::length(glm::vec2(px + 0.5f, py + 0.5f) - middle);
            if (r < earthPixels + 2 || r > 0.8f * sunPixels) continue;
            ++ring;
            lit += isSunFace(pixelAt(pixels, wide, px, py));
        }
    ASSERT_GT(ring, 0);
    EXPECT_EQ(lit, ring) << "of the ring round the Earth";
    EXPECT_FALSE(isSunFace(pixelAt(pixels, wide, x, y))) << "the Earth hides the Sun's middle";
    EXPECT_FALSE(isSunFace(pixelAt(pixels, wide, x + int(1.5f * sunPixels), y))) << "the sky beside the Sun";
}

TEST_F(ViewerSceneTest, TheEarthTurnsWithTheClock) {
    scene->frame();
    const float before = renderer->earthNode().rotationAngle;
    EXPECT_FLOAT_EQ(before, SkyEphemeris::at(instant).gmst);
    instant += 6 * 3600;
    scene->frame();
    // A quarter of a sidereal turn and a little more, the other way round.
    const float turned = std::remainder(renderer->earthNode().rotationAngle - before, 2 * 3.14159265f);
    EXPECT_NEAR(turned, -(3.14159265f / 2) * 1.0027379f, 1e-3f);
}

} // namespace
} // namespace zelto::test
