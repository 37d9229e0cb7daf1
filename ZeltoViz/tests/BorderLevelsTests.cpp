#include "GpuFixture.hpp"

#include "ZeltoViz/BorderLevels.hpp"
#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/CountryBorders.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

using Polyline = BorderLevels::Polyline;

// The shipped outlines as the host hands them to the renderer.
const std::vector<Polyline>& shippedOutlines() {
    static const std::vector<Polyline> outlines = BorderLevels::fromOutlines(CountryBorders::load());
    return outlines;
}

std::size_t pointCount(const std::vector<Polyline>& lines) {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.size();
    return n;
}

constexpr float height = 720, aspect = 16.0f / 9.0f;

struct View {
    const char* what;
    Float3 eye;
    Float3 target;
};

// Pixel position of a point on a 1280 x 720 frame.
glm::vec2 pixel(const glm::mat4& viewProjection, Float3 p) {
    const glm::vec4 c = viewProjection * glm::vec4(p, 1.0f);
    return glm::vec2(c.x / c.w * 0.5f * height * aspect, c.y / c.w * 0.5f * height);
}

float distanceToSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    const float t = length2 > 0 ? std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + t * ab));
}

TEST(BorderLevels, EachLevelIsASubsetOfTheFinerOneWithTheRingsKeptWhole) {
    const auto& full = shippedOutlines();
    // Point by point as the core loads them.
    const auto outlines = CountryBorders::load();
    ASSERT_EQ(full.size(), outlines.size());
    ASSERT_FALSE(full.empty());
    for (std::size_t i : {std::size_t{0}, full.size() - 1}) {
        ASSERT_EQ(full[i].size(), outlines[i].size());
        EXPECT_EQ(full[i].back().position, outlines[i].back().position);
        EXPECT_EQ(full[i].back().progress, outlines[i].back().progress);
        EXPECT_EQ(full[i].back().color, outlines[i].back().color);
    }
    const BorderLevels levels(full);
    std::size_t finer = pointCount(full);
    for (std::size_t l = 0; l < BorderLevels::tolerances.size(); ++l) {
        SCOPED_TRACE(l);
        const auto& level = levels.level(l);
        ASSERT_EQ(level.size(), full.size());  // every ring, in order
        for (std::size_t i = 0; i < level.size(); ++i) {
            ASSERT_GE(level[i].size(), 2u);
            EXPECT_EQ(level[i].front().position, full[i].front().position);
            EXPECT_EQ(level[i].back().position, full[i].back().position);
        }
        const std::size_t points = pointCount(level);
        EXPECT_LE(points, finer);
        finer = points;
    }
    // The coarsest level carries a small share of the full outline.
    EXPECT_LT(finer, pointCount(full) / 8);
}

TEST(BorderLevels, TheChosenLevelStaysWithinHalfAPixelOfTheFullOutline) {
    const auto& full = shippedOutlines();
    const BorderLevels levels(full);
    const glm::mat4 projection = ArcballCamera::perspective(0.7853982f, aspect, 0.01f, 500.0f);
    std::size_t coarsest = 0;
    for (const View& v : {View{"low, close", {1.1f, 0.5f, 0.3f}, {0, 0, 0}},
                          View{"low-orbit preset", {0.9f, 1.1f, -2.6f}, {0, 0, 0}},
                          View{"following a satellite", {2.5f, 1.0f, 1.0f}, {0.8f, 0.2f, 0.9f}},
                          View{"beside the globe", {4.0f, 1.0f, 5.0f}, {0, 0, 3.0f}},
                          View{"geostationary preset", {-3.0f, 2.5f, 12.1f}, {0, 0, 0}},
                          View{"far away", {30, -40, 5}, {0, 0, 0}}}) {
        SCOPED_TRACE(v.what);
        const std::size_t l = BorderLevels::levelFor(v.eye, v.target, projection, height);
        coarsest = std::max(coarsest, l);
        const glm::mat4 viewProjection = projection * ArcballCamera::lookAt(v.eye, v.target, {0, 1, 0});
        const auto& level = levels.level(l);
        float worst = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            // The level's points are the full line's, in order.
            std::size_t k = 0;
            for (std::size_t j = 0; j + 1 < full[i].size(); ++j) {
                if (full[i][j].position == level[i][k].position) {
                    ++k;
                    continue;
                }
                ASSERT_LT(k, level[i].size());
                const auto a = pixel(viewProjection, level[i][k - 1].position);
                const auto b = pixel(viewProjection, level[i][k].position);
                worst = std::max(worst, distanceToSegment(pixel(viewProjection, full[i][j].position), a, b));
            }
        }
        EXPECT_LT(worst, 0.5f) << "level " << l;
    }
    EXPECT_GE(coarsest, 4u);
}

TEST(BorderLevels, CloserViewsAndTallerFramesTakeFinerLevels) {
    const glm::mat4 projection = ArcballCamera::perspective(0.7853982f, aspect, 0.01f, 500.0f);
    std::size_t previous = 0;
    for (float d : {1.0f, 1.005f, 1.5f, 3.0f, 6.0f, 12.75f, 25.0f, 60.0f, 250.0f}) {
        const std::size_t l = BorderLevels::levelFor({0, 0, d}, {0, 0, 0}, projection, height);
        EXPECT_GE(l, previous) << d;
        previous = l;
        EXPECT_LE(BorderLevels::levelFor({0, 0, d}, {0, 0, 0}, projection, 4 * height), l) << d;
    }
    EXPECT_EQ(BorderLevels::levelFor({0, 0, 1.005f}, {0, 0, 0}, projection, height), 0u);
    EXPECT_EQ(previous, BorderLevels::tolerances.size() - 1);
    // No frame: the full outline.
    EXPECT_EQ(BorderLevels::levelFor({0, 0, 60}, {0, 0, 0}, projection, 0), 0u);
}

// A camera resting at the distance where two levels meet keeps the level it
// has, within the margin; past it, it takes the level that distance needs.
TEST(BorderLevels, ACameraRestingAtABoundaryKeepsItsLevel) {
    const glm::mat4 projection = ArcballCamera::perspective(0.7853982f, aspect, 0.01f, 500.0f);
    const auto ideal = [&](float d) { return BorderLevels::levelFor({0, 0, d}, {0, 0, 0}, projection, height); };
    int boundaries = 0;
    for (float d = 1.2f; d < 200.0f; d *= 1.25f) {
        if (ideal(d * 1.25f) == ideal(d)) continue;
        // Where the ideal level changes between d and 1.25 d.
        float nearer = d, farther = d * 1.25f;
        for (int i = 0; i < 40; ++i) {
            const float middle = 0.5f * (nearer + farther);
            (ideal(middle) == ideal(d) ? nearer : farther) = middle;
        }
        const std::size_t finer = ideal(nearer), coarser = ideal(farther);
        SCOPED_TRACE(farther);
        ++boundaries;
        const auto at = [&](float scale, std::optional<std::size_t> inUse) {
            return BorderLevels::levelFor({0, 0, farther * scale}, {0, 0, 0}, projection, height, inUse);
        };
        // Just either side of it, each level stays.
        EXPECT_EQ(at(1.02f, finer), finer);
        EXPECT_EQ(at(0.98f, coarser), coarser);
        // Well past the margin, the level follows the distance.
        EXPECT_EQ(at(1.2f, finer), ideal(farther * 1.2f));
        EXPECT_EQ(at(0.8f, coarser), ideal(farther * 0.8f));
        // Without a level in use, the boundary is where it was.
        EXPECT_EQ(at(1.02f, std::nullopt), coarser);
    }
    EXPECT_GE(boundaries, 4);
}

class BorderLevelsRendererTest : public GpuFixture {};

TEST_F(BorderLevelsRendererTest, EachFrameHandsTheBorderStageTheLevelItsCameraNeeds) {
    const auto& full = shippedOutlines();
    const BorderLevels levels(full);
    // The outline as polylines, or as levels made beforehand (as the host does, off the main thread).
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "levels" : "polylines");
        auto renderer = MetalRenderer::make(device);
        ASSERT_TRUE(renderer);
        platform::gpu::OffscreenSurfaceView view(device, 128, 72);
        renderer->camera().distance = 1.5f;
        renderer->draw(view);
        if (made) {
            renderer->updateCountryBorderLevels(BorderLevels(full));
        } else {
            renderer->updateCountryBorders(full);
        }
        // Nothing goes to the GPU until a frame picks the one level it needs.
        EXPECT_EQ(renderer->borderLevel(), std::nullopt);
        EXPECT_EQ(renderer->bordersPipeline().lineVertexCount(), 0);
        for (float d : {40.0f, 1.5f, 12.75f}) {
            SCOPED_TRACE(d);
            const auto inUse = renderer->borderLevel();
            renderer->camera().distance = d;
            renderer->draw(view);
            const std::size_t l = BorderLevels::levelFor(renderer->camera().eyePosition(),
                                                         renderer->camera().lookTarget,
                                                         renderer->uniforms().projectionMatrix, 72, inUse);
            EXPECT_EQ(renderer->borderLevel(), l);
            EXPECT_EQ(renderer->bordersPipeline().lineVertexCount(), static_cast<int>(pointCount(levels.level(l))));
        }
        EXPECT_GT(renderer->borderLevel().value_or(0), 0u);
        // Cleared, the borders go at once and stay away whatever the camera.
        renderer->clearAllBuffers();
        EXPECT_EQ(renderer->bordersPipeline().lineVertexCount(), 0);
        renderer->camera().distance = 1.5f;
        renderer->draw(view);
        EXPECT_EQ(renderer->bordersPipeline().lineVertexCount(), 0);
    }
}

} // namespace
} // namespace zelto::test
