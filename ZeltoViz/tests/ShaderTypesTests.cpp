/*
 * Introspects the GL programs behind the pipelines to confirm that the C++ uniform and storage
 * structs match, byte for byte, the blocks the shaders declare. resourceProperty reads one
 * property of a named program resource. Each test compares the offsets, strides and block sizes it
 * reports with the fixed layout the CPU side writes. A last test checks the defaults of
 * FrameUniforms and LensFlareUniforms and how SatelliteState records pack in a list.
 */
#include "GpuFixture.hpp"

#include "ZeltoViz/OrbitTrackPipeline.hpp"
#include "ZeltoViz/SatelliteExtrapolator.hpp"
#include "ZeltoViz/SatelliteInstancePipeline.hpp"

// Makes glcorearb.h declare function prototypes, so glGetProgramResourceIndex and
// glGetProgramResourceiv can be called directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <glm/geometric.hpp>

using namespace testsupport;

namespace zelto::test {
namespace {

GLint resourceProperty(GLuint program, GLenum interface, const char* name, GLenum property) {
    GLuint index = glGetProgramResourceIndex(program, interface, name);
    // A name the program lacks yields -1, which fails the comparison instead of querying an
    // invalid index.
    if (index == GL_INVALID_INDEX) return -1;
    GLint value = -1;
    // Asks for exactly one property and receives one value.
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &value);
    return value;
}

class ShaderTypesTest : public GpuFixture {};

TEST_F(ShaderTypesTest, FrameUniformsMatchTheShadersInBothStages) {
    SatelliteInstancePipeline satellites(device, *library);
    // Built for its fragment-stage copy of the frame uniforms, which the loop checks alongside the
    // satellite program's block.
    OrbitTrackPipeline borders(device, *library, "border_vertex", "border_fragment", false);
    struct Block {
        GLuint program;
        const char* name;
        const char* memberPrefix;  // members of a block without an instance name are plain names
    };
    for (Block block : {Block{satellites.pipelineState().program(), "FrameUniforms", ""},
                        Block{borders.pipelineState().program(), "FragmentFrameUniforms", "FragmentFrameUniforms."}}) {
        SCOPED_TRACE(block.name);
        // The whole block is 256 bytes in both stages.
        EXPECT_EQ(resourceProperty(block.program, GL_UNIFORM_BLOCK, block.name, GL_BUFFER_DATA_SIZE), 256);
        const std::string prefix = block.memberPrefix;
        auto offset = [&](const char* member) {
            return resourceProperty(block.program, GL_UNIFORM, (prefix + member).c_str(), GL_OFFSET);
        };
        EXPECT_EQ(offset("viewMatrix"), 0);
        EXPECT_EQ(offset("projectionMatrix"), 64);
        EXPECT_EQ(offset("modelMatrix"), 128);
        // Three 64-byte matrices fill bytes 0 to 191, so lightDirection starts at 192 and time at
        // 208. borderDayColor rounds up from 212 to the next 16-byte boundary, 224.
        EXPECT_EQ(offset("lightDirection"), 192);
        EXPECT_EQ(offset("time"), 208);
        EXPECT_EQ(offset("borderDayColor"), 224);
        EXPECT_EQ(offset("borderNightColor"), 240);
    }
}

TEST_F(ShaderTypesTest, StorageRecordsMatchTheShaders) {
    SatelliteExtrapolator extrapolator(device, *library);
    SatelliteInstancePipeline satellites(device, *library);
    OrbitTrackPipeline tracks(device, *library, "orbit_track_vertex", "orbit_track_fragment", true);
    struct Member {
        GLuint program;
        const char* name;
        int offset;
        int stride;
    };
    const GLuint kernel = extrapolator.computePipelineState().program();
    const GLuint dots = satellites.pipelineState().program();
    const GLuint ribbons = tracks.pipelineState().program();
    // States are 64 bytes per record, with fields at 16-byte steps; instances and track points are
    // 48. The kernel reads states and writes instances, and the dot pipeline reads the same
    // instance records.
    const Member members[] = {
        {kernel, "states[0].position", 0, 64},      {kernel, "states[0].velocity", 16, 64},
        {kernel, "states[0].size", 32, 64},         {kernel, "states[0].color", 48, 64},
        {kernel, "instances[0].position", 0, 48},   {kernel, "instances[0].size", 16, 48},
        {kernel, "instances[0].color", 32, 48},     {dots, "instances[0].size", 16, 48},
        {dots, "instances[0].color", 32, 48},       {ribbons, "points[0].position", 0, 48},
        {ribbons, "points[0].progress", 16, 48},    {ribbons, "points[0].color", 32, 48},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(resourceProperty(m.program, GL_BUFFER_VARIABLE, m.name, GL_OFFSET), m.offset);
        // The array stride is the distance between records and must equal the C++ record size.
        EXPECT_EQ(resourceProperty(m.program, GL_BUFFER_VARIABLE, m.name, GL_TOP_LEVEL_ARRAY_STRIDE), m.stride);
    }
}

TEST(ShaderTypesDefaults, FrameUniformsStartFromIdentityAndAUnitLight) {
    FrameUniforms u;
    EXPECT_EQ(u.viewMatrix, glm::mat4(1.0f));
    EXPECT_EQ(u.projectionMatrix, glm::mat4(1.0f));
    EXPECT_EQ(u.modelMatrix, glm::mat4(1.0f));
    EXPECT_NEAR(glm::length(u.lightDirection), 1.0f, 1e-6f);
    // The light is normalised, with its y component 0.3 of its x.
    EXPECT_NEAR(u.lightDirection.y / u.lightDirection.x, 0.3f, 1e-6f);
    EXPECT_EQ(u.time, 0.0f);
    EXPECT_EQ(u.borderNightColor, Float4(0.3f, 0.25f, 0.1f, 0.35f));
    LensFlareUniforms flare;
    EXPECT_EQ(flare.aspect, 1.0f);
    // Lists are packed with no header.
    std::vector<SatelliteState> states(3);
    // Three default states with no gap: states[2] begins 2 x 64 = 128 bytes after states[0], the
    // stride the kernel reads.
    EXPECT_EQ(reinterpret_cast<const std::byte*>(&states[2]) - reinterpret_cast<const std::byte*>(&states[0]), 128);
}

} // namespace
} // namespace zelto::test
