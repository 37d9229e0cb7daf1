#include "GpuFixture.hpp"

#include "ZeltoViz/MoonPipeline.hpp"
#include "ZeltoViz/SunPipeline.hpp"

#include <cmath>
#include <cstring>
#include <limits>

using namespace testsupport;

namespace zelto::test {
namespace {

class SunMoonPipelineTest : public GpuFixture {};

TEST(SphereMesh, RingsRunFromTheNorthPoleToTheSouthPole) {
    struct Case {
        int rings, segments;
        std::size_t vertices, indices;
    };
    for (const Case c : {Case{16, 16, 289, 1536}, Case{48, 48, 2401, 13824}}) {
        const MeshData mesh = SunPipeline::generateSphere(c.rings, c.segments);
        ASSERT_EQ(mesh.vertexCount(), c.vertices);
        ASSERT_EQ(mesh.indices.size(), c.indices);
        const float* first = mesh.vertices.data();
        const float* last = mesh.vertices.data() + mesh.vertices.size() - 8;
        EXPECT_EQ(first[0], 0.0f);
        EXPECT_EQ(first[1], 1.0f);
        EXPECT_EQ(first[6], 0.0f);
        EXPECT_EQ(first[7], 0.0f);
        EXPECT_NEAR(last[1], -1.0f, 1e-6f);
        EXPECT_NEAR(std::hypot(last[0], last[2]), 0.0f, 1e-6f);
        EXPECT_EQ(last[6], 1.0f);
        EXPECT_EQ(last[7], 1.0f);
        // Position and normal agree; the first triangles are (a, b, a + 1), (a + 1, b, b + 1).
        EXPECT_EQ(std::memcmp(first, first + 3, 3 * sizeof(float)), 0);
        const auto row = static_cast<std::uint32_t>(c.segments + 1);
        EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
                  (std::vector<std::uint32_t>{0, row, 1, 1, row, row + 1}));
    }
    EXPECT_EQ(MoonPipeline::generateSphere(16, 16).vertices, SunPipeline::generateSphere(16, 16).vertices);
}

TEST_F(SunMoonPipelineTest, TheCallersModelMatrixComesBackBitForBit) {
    SunPipeline sun(device, *library);
    MoonPipeline moon(device, *library);
    sun.position = {450, 0, 0};
    moon.position = {0, 0, -60};
    FrameUniforms uniforms = uniformsLookingFrom({0, 0, 5});
    // Values that an arithmetic round trip would not keep: a negative zero,
    // a NaN with a payload, a denormal.
    uniforms.modelMatrix[0][1] = -0.0f;
    uniforms.modelMatrix[2][3] = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t payload = 0x7fc01234u;
    std::memcpy(&uniforms.modelMatrix[3][0], &payload, 4);
    uniforms.modelMatrix[1][2] = std::numeric_limits<float>::denorm_min();
    FrameUniforms before = uniforms;
    renderFrame(8, 8, [&](auto& encoder) {
        sun.encode(encoder, uniforms);
        moon.encode(encoder, uniforms);
    });
    EXPECT_EQ(std::memcmp(&before, &uniforms, sizeof uniforms), 0);
}

TEST_F(SunMoonPipelineTest, TheSunIsAnEighteenRadiusGlowAtItsPosition) {
    SunPipeline sun(device, *library);
    sun.position = {450, 0, 0};
    // Looking along +X from the origin: the Sun's disc is 18/450 of the
    // distance wide, 2.4142 x 0.04 x 32 = 3.1 pixels in radius on 64.
    FrameUniforms uniforms;
    uniforms.viewMatrix = ArcballCamera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    uniforms.projectionMatrix = ArcballCamera::perspective(0.7853982f, 1.0f, 0.01f, 500.0f);
    auto pixels = renderFrame(64, 64, [&](auto& encoder) { sun.encode(encoder, uniforms); });
    EXPECT_GT(pixelAt(pixels, 64, 32, 32)[2], 200);  // red of a bright centre
    EXPECT_GT(pixelAt(pixels, 64, 33, 31)[2], 200);
    EXPECT_EQ(pixelAt(pixels, 64, 32, 26)[2], 0);    // past the limb
    EXPECT_EQ(pixelAt(pixels, 64, 38, 32)[2], 0);
}

TEST_F(SunMoonPipelineTest, TheMoonShowsItsPhaseAndHidesWhatPassesBehindIt) {
    MoonPipeline moon(device, *library);
    SunPipeline sun(device, *library);
    moon.position = {0, 0, 0};
    sun.position = {0, 0, -3};  // behind the Moon, drawn after it: hidden by its depth
    // Seen from +Z with the light from +X: the right half lit, the left dark.
    FrameUniforms uniforms = uniformsLookingFrom({0, 0, 1});
    uniforms.lightDirection = {1, 0, 0};
    constexpr int size = 64;
    auto pixels = renderFrame(size, size, [&](auto& encoder) {
        moon.encode(encoder, uniforms);
        sun.encode(encoder, uniforms);
    });
    // The Moon spans 0.27 x 2.414 / 0.73 of the half-width: about +-28 pixels.
    const auto lit = pixelAt(pixels, size, 50, 32);
    const auto dark = pixelAt(pixels, size, 14, 32);
    EXPECT_GT(lit[1], 90);
    EXPECT_LT(dark[1], 25);
    EXPECT_EQ(lit[3], 255);
    // Outside the Moon the Sun's glow shows; behind it, nothing of the Sun.
    EXPECT_GT(pixelAt(pixels, size, 32, 1)[2], 0);
}

} // namespace
} // namespace zelto::test

namespace zelto::test {
namespace {

TEST(SunMoonPipelineErrors, ABufferThatCannotBeMadeIsNamed) {
    // A device that hands out no buffer as large as a sphere's vertices.
    platform::gpu::DeviceOptions options;
    options.maxBufferLength = 4096;
    auto device = platform::gpu::Device::makeHeadless(options);
    ASSERT_TRUE(device);
    auto library = MetalRenderer::loadMetalLibrary(device);
    ASSERT_TRUE(library);
    try {
        SunPipeline sun(device, *library);
        ADD_FAILURE() << "the Sun was made";
    } catch (const SunPipelineError& error) {
        EXPECT_EQ(error.resource(), "vertex buffer");
        EXPECT_STREQ(error.what(), "SunPipelineError.resourceCreationFailed(vertex buffer)");
    }
    try {
        MoonPipeline moon(device, *library);
        ADD_FAILURE() << "the Moon was made";
    } catch (const MoonPipelineError& error) {
        EXPECT_EQ(error.resource(), "vertex buffer");
    }
}

} // namespace
} // namespace zelto::test
