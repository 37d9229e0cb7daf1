#include "GpuFixture.hpp"

#include "ZeltoViz/MetalRenderer.hpp"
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
        view = std::make_unique<platform::gpu::OffscreenSurfaceView>(device, size, size);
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
    std::pair<int, int> onScreen(Float3 point) const {
        const glm::vec4 clip = renderer->viewProjectionMatrix() * glm::vec4(point, 1.0f);
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        return {static_cast<int>((x * 0.5f + 0.5f) * size), static_cast<int>((0.5f - y * 0.5f) * size)};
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
