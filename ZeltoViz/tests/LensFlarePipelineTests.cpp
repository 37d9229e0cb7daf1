#include "GpuFixture.hpp"

#include "ZeltoViz/LensFlarePipeline.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

const glm::mat4 identity(1.0f);

TEST(LensFlarePlacement, FadesFromTheScreenEdgeToTwiceItsHalfExtent) {
    // Identity matrices: the Sun's x and y are its NDC; an eye inside the
    // Earth's radius takes no occlusion.
    const Float3 eye(0, 0, 0.5f);
    struct Case {
        Float3 sun;
        float visibility;
    };
    const Case cases[] = {
        {{0, 0, 0.5f}, 1.0f},   {{1, 0, 0.5f}, 1.0f},   {{-1.5f, 0, 0.5f}, 0.5f},
        {{0, 1.5f, 0.5f}, 0.5f}, {{2, 0, 0.5f}, 0.0f},   {{0, -3, 0.5f}, 0.0f},
    };
    for (const Case& c : cases) {
        auto placement = LensFlarePipeline::place(identity, identity, c.sun, eye);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->visibility, c.visibility) << c.sun.x << " " << c.sun.y;
        EXPECT_EQ(placement->ndc, glm::vec2(c.sun.x, c.sun.y));
    }
    // Behind the camera (w <= 0): no flare at all.
    glm::mat4 flip(1.0f);
    flip[3][3] = -1.0f;
    EXPECT_FALSE(LensFlarePipeline::place(flip, identity, {0, 0, 0}, eye));
    EXPECT_FALSE(LensFlarePipeline::place(glm::mat4(0.0f), identity, {0, 0, 0}, eye));
}

TEST(LensFlarePlacement, FadesOverTheEarthsLimb) {
    // Eye at distance 2 on +Z: the Earth's angular radius is asin(1/2). The
    // view scales the Sun (450 radii out) well into the screen.
    const Float3 eye(0, 0, 2);
    const float rho = std::asin(0.5f);
    const glm::mat4 view = glm::scale(identity, glm::vec3(0.001f));
    auto visibilityAt = [&](float angle) {
        // The Sun at `angle` from the direction from the eye to the Earth's centre.
        const Float3 sun = 450.0f * Float3(std::sin(angle), 0, -std::cos(angle));
        return LensFlarePipeline::place(identity, view, sun, eye)->visibility;
    };
    EXPECT_NEAR(visibilityAt(rho), 0.5f, 1e-3f);
    EXPECT_EQ(visibilityAt(rho - 0.0181f), 0.0f);
    EXPECT_EQ(visibilityAt(rho - 0.3f), 0.0f);
    EXPECT_EQ(visibilityAt(rho + 0.0181f), 1.0f);
    EXPECT_EQ(visibilityAt(1.2f), 1.0f);
    // A Sun at the Earth's centre is hidden by it.
    EXPECT_EQ(LensFlarePipeline::place(identity, view, {0, 0, 0}, eye)->visibility, 0.0f);
    // From inside the Earth's radius nothing occludes.
    EXPECT_EQ(LensFlarePipeline::place(identity, view, 450.0f * Float3(0, 0, -1), {0, 0, 0.9f})->visibility, 1.0f);
}

class LensFlarePipelineTest : public GpuFixture {};

TEST_F(LensFlarePipelineTest, AddsLightAroundTheSunOnlyWhenVisible) {
    LensFlarePipeline flare(device, *library);
    LensFlareUniforms uniforms;
    uniforms.sunScreenPos = {0.75f, 0.75f};  // upper right
    uniforms.aspect = 1.0f;
    uniforms.sunVisible = 0.001f;
    const auto black = renderFrame(32, 32, [](auto&) {});
    EXPECT_EQ(renderFrame(32, 32, [&](auto& encoder) { flare.encode(encoder, uniforms); }), black);
    uniforms.sunVisible = 1.0f;
    auto pixels = renderFrame(32, 32, [&](auto& encoder) { flare.encode(encoder, uniforms); });
    // Brightest at the Sun (x 24, y 8 from the top), fainter far from it.
    EXPECT_GT(pixelAt(pixels, 32, 24, 8)[2], 100);
    EXPECT_LT(pixelAt(pixels, 32, 2, 30)[2], pixelAt(pixels, 32, 24, 8)[2] / 4);
}

} // namespace
} // namespace zelto::test
