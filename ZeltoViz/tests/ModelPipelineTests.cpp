/*
 * Tests the spacecraft mesh and the pipeline that draws it. The first test pins the exact vertex
 * and index layout of the generated mesh, so changing the order of faces breaks it. The second
 * builds the pipeline on the shared test device, checks its default placement and draws it from
 * above: it must be gold when visible and leave the frame untouched when hidden. The last gives a
 * headless device a buffer limit below the mesh size and expects construction to throw, naming the
 * buffer that could not be made.
 */
#include "GpuFixture.hpp"

#include "ZeltoViz/ModelPipeline.hpp"

#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

// Matches the interleaved layout of eight floats per vertex: position, normal, then u and v.
struct Vertex {
    Float3 position, normal;
    float u, v;
};

// Reads vertex i from offset i * 8, so vertex 24 starts at float 192; i must be below the vertex
// count.
Vertex vertexAt(const MeshData& mesh, std::size_t i) {
    const float* f = mesh.vertices.data() + i * 8;
    return {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, f[6], f[7]};
}

TEST(JWSTMesh, FacesComeInTheirFixedOrder) {
    const MeshData mesh = ModelPipeline::generateJWSTMesh();
    ASSERT_EQ(mesh.vertexCount(), 86u);
    ASSERT_EQ(mesh.indices.size(), 144u);
    // Sunshield top corners first.
    const Float3 corners[4] = {{0, -0.12f, -0.55f}, {0.5f, -0.12f, 0.1f}, {0, -0.12f, 0.55f}, {-0.5f, -0.12f, 0.1f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertexAt(mesh, i).position, corners[i]) << i;
        EXPECT_EQ(vertexAt(mesh, i).normal, Float3(0, 1, 0)) << i;
    }
    EXPECT_EQ(vertexAt(mesh, 24).position, Float3(0, 0.24f, 0));
    // The mirror's rims face outward; the one from 330 to 30 degrees faces +X.
    for (int k = 0; k < 6; ++k) {
        // Each rim takes four vertices, so k = 0 starts at 38 and k = 5 at 58.
        const std::size_t first = 38 + 4 * k;  // after the top and bottom plates
        const Vertex a = vertexAt(mesh, first), b = vertexAt(mesh, first + 1);
        const Float3 middle = (a.position + b.position) * 0.5f;
        // A positive dot product in the XZ plane means the normal points away from the Y axis.
        EXPECT_GT(a.normal.x * middle.x + a.normal.z * middle.z, 0.0f) << k;
    }
    // Vertex 58 begins the sixth rim (38 + 4 * 5).
    EXPECT_EQ(vertexAt(mesh, 58).normal, Float3(1, 0, 0));
    // The last face: the inner side of the strut at 4 pi / 3.
    const Vertex last = vertexAt(mesh, 85);
    // The inner side faces the axis, hence the negated cosine and sine of the strut angle.
    EXPECT_NEAR(last.normal.x, -std::cos(4.1887898f), 1e-6f);
    EXPECT_NEAR(last.normal.z, -std::sin(4.1887898f), 1e-6f);
    EXPECT_EQ(last.position.y, 0.2f);
    EXPECT_EQ(mesh.indices.back(), 85u);
    for (std::uint32_t index : mesh.indices) EXPECT_LT(index, 86u);
}

class ModelPipelineTest : public GpuFixture {};

TEST_F(ModelPipelineTest, DrawsWhenVisibleAndNothingWhenHidden) {
    ModelPipeline model(device, *library);
    EXPECT_EQ(model.position, Float3(0));
    EXPECT_EQ(model.scale, 0.5f);
    EXPECT_TRUE(model.isVisible);
    model.position = {3, 0, 0};
    EXPECT_EQ(model.modelMatrix()[3], glm::vec4(3, 0, 0, 1));
    EXPECT_EQ(model.modelMatrix()[0][0], 0.5f);

    // Seen from above: the mirror's gold plate in the middle of the frame.
    FrameUniforms uniforms;
    // The small z offset keeps the view direction from being parallel to the up vector.
    uniforms.viewMatrix = ArcballCamera::lookAt({3, 2, 0.001f}, {3, 0, 0}, {0, 1, 0});
    uniforms.projectionMatrix = ArcballCamera::perspective(0.7853982f, 1.0f, 0.01f, 500.0f);
    uniforms.lightDirection = {0, 1, 0};
    const FrameUniforms before = uniforms;
    auto shown = renderFrame(32, 32, [&](auto& encoder) { model.encode(encoder, uniforms); });
    // Pixels are BGRA, so index 2 is red, strong in the gold plate.
    EXPECT_GT(pixelAt(shown, 32, 16, 16)[2], 150);
    // Encoding must leave the caller's uniforms unchanged, byte for byte.
    EXPECT_EQ(std::memcmp(&before, &uniforms, sizeof uniforms), 0);

    model.isVisible = false;
    auto hidden = renderFrame(32, 32, [&](auto& encoder) { model.encode(encoder, uniforms); });
    // A hidden model must give exactly the frame that encoding nothing gives.
    EXPECT_EQ(hidden, renderFrame(32, 32, [](auto&) {}));
}

} // namespace
} // namespace zelto::test

namespace zelto::test {
namespace {

TEST(ModelPipelineErrors, ABufferThatCannotBeMadeIsNamed) {
    platform::gpu::DeviceOptions options;
    options.maxBufferLength = 1024;  // the 86 vertices take 2752 bytes
    auto device = platform::gpu::Device::makeHeadless(options);
    ASSERT_TRUE(device);
    auto library = MetalRenderer::loadMetalLibrary(device);
    ASSERT_TRUE(library);
    try {
        ModelPipeline model(device, *library);
        ADD_FAILURE() << "the model was made";
    } catch (const ModelPipelineError& error) {
        EXPECT_EQ(error.resource(), "vertex buffer");
    }
}

} // namespace
} // namespace zelto::test
