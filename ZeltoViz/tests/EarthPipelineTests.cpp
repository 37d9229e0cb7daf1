#include "GpuFixture.hpp"

#include "ZeltoViz/AtmospherePipeline.hpp"
#include "ZeltoViz/BorderLevels.hpp"
#include "ZeltoViz/EarthPipeline.hpp"
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/StarFieldPipeline.hpp"
#include "ZeltoViz/TextureLoader.hpp"

#include "ZeltoCore/CountryBorders.hpp"

#include "Bundle/Bundle.hpp"
#include "Gpu/Error.hpp"
#include "Log/Log.hpp"
#include "TestSupport/TempDir.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

using namespace testsupport;

namespace zelto::test {
namespace {

using platform::log::Channel;

// Uniforms for a camera at `eye` with the Sun behind the camera, the Earth
// turned by `angle`.
FrameUniforms litFrom(Float3 eye, float angle = 0.0f) {
    FrameUniforms u = uniformsLookingFrom(eye);
    u.lightDirection = glm::normalize(eye);
    u.modelMatrix = glm::rotate(glm::mat4(1.0f), -angle, glm::vec3(0, 1, 0));
    return u;
}

// The Earth node's model matrix for a rotation angle, as the frame builds it.
glm::mat4 earthRotation(float a) {
    glm::mat4 m(1.0f);
    m[0] = {std::cos(a), 0, std::sin(a), 0};
    m[2] = {-std::sin(a), 0, std::cos(a), 0};
    return m;
}

class EarthPipelineTest : public GpuFixture {
protected:
    std::vector<std::uint8_t> drawEarth(EarthPipeline& earth, const FrameUniforms& uniforms, int size = 32) {
        return renderFrame(size, size, [&](auto& encoder) { earth.encode(encoder, uniforms); });
    }
};

// A plain equirectangular map (180 W at the left edge, north at the top),
// black but for a red mark at 0 E and a green one at 90 E on the equator.
void writeMarkedMap(const std::filesystem::path& path) {
    const int w = 360, h = 180;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0);
    auto mark = [&](int longitude, std::array<std::uint8_t, 3> colour) {
        const int column = longitude + 180;
        for (int y = 80; y < 100; ++y) {
            for (int x = column - 10; x < column + 10; ++x) {
                std::copy(colour.begin(), colour.end(), rgb.begin() + (static_cast<std::size_t>(y) * w + x) * 3);
            }
        }
    };
    mark(0, {255, 0, 0});
    mark(90, {0, 255, 0});
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

TEST_F(EarthPipelineTest, SphereMeshesHaveTheirPolesSeamAndWinding) {
    EarthPipeline earth(device, *library);
    constexpr int S = 128;
    ASSERT_EQ(earth.indexCount(), 64 * 128 * 6);
    ASSERT_EQ(earth.vertexBuffer()->length(), 65u * 129u * 32u);
    const auto v = readBack<float>(*earth.vertexBuffer(), 65 * 129 * 8);
    auto vertex = [&](int ring, int segment) { return &v[(static_cast<std::size_t>(ring) * (S + 1) + segment) * 8]; };
    for (int j : {0, 17, S}) {
        const float* pole = vertex(0, j);
        EXPECT_NEAR(pole[0], 0.0f, 1e-7f);
        EXPECT_FLOAT_EQ(pole[1], 0.9966472f);
        EXPECT_NEAR(pole[2], 0.0f, 1e-7f);
        EXPECT_NEAR(pole[3], 0.0f, 1e-7f);
        EXPECT_FLOAT_EQ(pole[4], 1.0f);
        EXPECT_FLOAT_EQ(pole[7], 0.0f);
        const float* equator = vertex(32, j);
        EXPECT_NEAR(std::hypot(equator[0], equator[1], equator[2]), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(equator[7], 0.5f);
    }
    // The seam: first and last column of a ring share position and v.
    for (int ring : {1, 20, 63}) {
        for (int k : {0, 1, 2, 7}) EXPECT_NEAR(vertex(ring, 0)[k], vertex(ring, S)[k], 1e-6f);
        EXPECT_FLOAT_EQ(vertex(ring, 0)[6], 0.0f);
        EXPECT_FLOAT_EQ(vertex(ring, S)[6], 1.0f);
    }
    // u grows from +X towards +Z.
    EXPECT_GT(vertex(32, S / 4)[2], 0.99f);
    const auto indices = readBack<std::uint32_t>(*earth.indexBuffer(), 6);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 129, 1, 1, 129, 130}));

    AtmospherePipeline atmosphere(device, *library);
    ASSERT_EQ(atmosphere.indexCount(), 48 * 96 * 6);
    ASSERT_EQ(atmosphere.vertexBuffer()->length(), 49u * 97u * 32u);
    const auto a = readBack<float>(*atmosphere.vertexBuffer(), 49 * 97 * 8);
    const float* top = &a[0];
    EXPECT_FLOAT_EQ(top[1], 1.025f * 0.9966472f);
    EXPECT_FLOAT_EQ(top[4], 1.0f);  // the radius does not enter the normal
    const float* equator = &a[(24 * 97 + 10) * 8];
    EXPECT_NEAR(std::hypot(equator[0], equator[1], equator[2]), 1.025f, 1e-6f);
    EXPECT_NEAR(std::hypot(equator[3], equator[4], equator[5]), 1.0f, 1e-6f);
}

TEST_F(EarthPipelineTest, BuiltDayImageLoadsWithEveryMipLevel) {
    platform::log::Capture capture;
    auto texture = TextureLoader::loadEarthDayTexture(device);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(texture->width(), 2048);
    EXPECT_EQ(texture->height(), 1024);
    EXPECT_EQ(texture->mipmapLevels(), 12);
}

TEST_F(EarthPipelineTest, PlaceholderIsATwoByTwoChequerOfOneLevel) {
    auto placeholder = TextureLoader::createPlaceholderEarth(device);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->width(), 2);
    EXPECT_EQ(placeholder->height(), 2);
    EXPECT_EQ(placeholder->mipmapLevels(), 1);
    EXPECT_EQ(placeholder->readPixels(),
              (std::vector<std::uint8_t>{30, 60, 140, 255, 60, 120, 50, 255, 50, 110, 40, 255, 25, 50, 130, 255}));
}

TEST_F(EarthPipelineTest, WithoutTheDayImageTheEarthShowsThePlaceholder) {
    testsupport::TempDir empty;
    platform::ScopedBundleOverride resources("ZeltoViz", empty.path());
    platform::log::Capture capture;
    EarthPipeline earth(device, *library);
    EXPECT_EQ(capture.texts(Channel::out),
              (std::vector<std::string>{"TextureLoader: earth_day texture not found in bundle"}));
    EXPECT_EQ(earth.dayTexture()->width(), 2);

    // The clear colour stays in the corner; the middle is a blend of the
    // chequer's blues and greens, never black.
    const auto pixels = drawEarth(earth, litFrom({5, 0, 0}));
    EXPECT_EQ(pixelAt(pixels, 32, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    const auto centre = pixelAt(pixels, 32, 16, 16);
    EXPECT_GT(centre[0] + centre[1], 80) << centre[0] << " " << centre[1] << " " << centre[2];
    EXPECT_LT(centre[2], 80);
}

TEST_F(EarthPipelineTest, UndecodableJpegIsReportedAsThePngAndThePngIsNotTried) {
    testsupport::TempDir folder;
    std::ofstream(folder.path() / "earth_day.jpg") << "not an image";
    writeMarkedMap(folder.path() / "earth_day.png");
    platform::ScopedBundleOverride resources("ZeltoViz", folder.path());
    platform::log::Capture capture;
    EarthPipeline earth(device, *library);
    const auto lines = capture.texts(Channel::out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("TextureLoader: failed to load earth_day.png: ", 0), 0u) << lines[0];
    EXPECT_EQ(earth.dayTexture()->width(), 2);
}

TEST_F(EarthPipelineTest, PrefetchedDayImageMatchesADirectLoadAndFollowsTheResources) {
    testsupport::TempDir folder, other;
    writeMarkedMap(folder.path() / "earth_day.png");
    std::ofstream(other.path() / "earth_day.jpg") << "not an image";
    std::vector<std::vector<std::uint8_t>> direct;
    {
        platform::ScopedBundleOverride resources("ZeltoViz", folder.path());
        const auto texture = TextureLoader::loadEarthDayTexture(device);
        ASSERT_TRUE(texture);
        direct.push_back(texture->readPixels());
        TextureLoader::prefetchEarthDayImage();
        TextureLoader::prefetchEarthDayImage();  // one decode in flight at a time
        const auto prefetched = TextureLoader::loadEarthDayTexture(device);
        ASSERT_TRUE(prefetched);
        EXPECT_EQ(prefetched->mipmapLevels(), texture->mipmapLevels());
        EXPECT_EQ(prefetched->readPixels(), direct[0]);
        TextureLoader::prefetchEarthDayImage();
    }
    // A prefetch of other resources is not used.
    platform::ScopedBundleOverride resources("ZeltoViz", other.path());
    platform::log::Capture capture;
    EXPECT_FALSE(TextureLoader::loadEarthDayTexture(device));
    ASSERT_EQ(capture.texts(Channel::out).size(), 1u);
}

TEST_F(EarthPipelineTest, DayImageLongitudesAgreeWithTheBorders) {
    testsupport::TempDir folder;
    writeMarkedMap(folder.path() / "earth_day.png");
    platform::ScopedBundleOverride resources("ZeltoViz", folder.path());
    platform::log::Capture capture;
    EarthPipeline earth(device, *library);
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_EQ(earth.dayTexture()->width(), 360);
    EXPECT_EQ(earth.dayTexture()->mipmapLevels(), 9);

    // The borders' own places for 0 E and 90 E on the equator, in the full
    // outline and in every level of detail the renderer draws: a ring along
    // the equator, a point every degree, with its tip 1 degree north.
    std::string ring = "[0,0]";
    for (int lon = 1; lon <= 90; ++lon) ring += ",[" + std::to_string(lon) + ",0]";
    ring += ",[45,1],[0,0]";
    const auto borders = CountryBorders::parse(
        R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Polygon",
            "coordinates":[[)" + ring + "]]}}]}",
        Color(1));
    ASSERT_EQ(borders.size(), 1u);
    BorderLevels::Polyline outline;
    for (const auto& b : borders[0]) {
        OrbitTrackPoint p;
        p.position = b.position;
        outline.push_back(p);
    }
    const BorderLevels levels({outline});

    const std::array<int, 4> red{0, 0, 255, 255}, green{0, 255, 0, 255};
    struct Case {
        const char* what;
        float angle;
        int mark;  // degrees east
        std::array<int, 4> colour;
    };
    for (std::size_t l = 0; l < BorderLevels::tolerances.size(); ++l) {
        SCOPED_TRACE(l);
        // The level's vertices at the marks (none moves: a level only leaves points out).
        const auto& line = levels.level(l)[0];
        auto vertexAt = [&](int lon) {
            const Float3 full = borders[0][static_cast<std::size_t>(lon)].position;
            const bool kept = std::any_of(line.begin(), line.end(), [&](const auto& p) { return p.position == full; });
            EXPECT_TRUE(kept) << lon << " E";
            return full;
        };
        const Float3 zeroEast = vertexAt(0), ninetyEast = vertexAt(90);
        for (const auto& c : {Case{"0 E, unturned", 0.0f, 0, red}, Case{"90 E, unturned", 0.0f, 90, green},
                              Case{"0 E, turned", 1.2f, 0, red}, Case{"90 E, turned", 1.2f, 90, green}}) {
            // Look at the mark's place on the turned globe, from outside.
            const Float3 mark = c.mark == 0 ? zeroEast : ninetyEast;
            const Float3 place = Float3(earthRotation(c.angle) * glm::vec4(mark, 1.0f));
            FrameUniforms u = uniformsLookingFrom(glm::normalize(place) * 4.0f);
            u.modelMatrix = earthRotation(c.angle);
            u.lightDirection = glm::normalize(place);
            const auto pixels = drawEarth(earth, u);
            auto centre = pixelAt(pixels, 32, 16, 16);
            EXPECT_EQ(centre, c.colour) << c.what;
        }
    }
}

TEST_F(EarthPipelineTest, FootprintTintsTheGroundBelowTheSatellite) {
    testsupport::TempDir folder;
    writeMarkedMap(folder.path() / "earth_day.png");
    platform::ScopedBundleOverride resources("ZeltoViz", folder.path());
    EarthPipeline earth(device, *library);
    EXPECT_EQ(earth.footprintData.active, 0.0f);
    // Over the black South Pacific at 180 W.
    const auto uniforms = litFrom({-5, 0, 0});
    EXPECT_EQ(pixelAt(drawEarth(earth, uniforms), 32, 16, 16), (std::array<int, 4>{0, 0, 0, 255}));
    earth.updateFootprint({-1.2f, 0, 0}, 1.0f);
    EXPECT_EQ(earth.footprintData.satPosition, Float3(-1.2f, 0, 0));
    const auto tinted = pixelAt(drawEarth(earth, uniforms), 32, 16, 16);
    EXPECT_GT(tinted[0], 30);  // blue
    EXPECT_GT(tinted[1], 25);  // green
    earth.updateFootprint({-1.2f, 0, 0}, 0.0f);
    EXPECT_EQ(pixelAt(drawEarth(earth, uniforms), 32, 16, 16), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(EarthPipelineTest, AtmosphereGlowsAroundTheLimbOnly) {
    testsupport::TempDir folder;
    writeMarkedMap(folder.path() / "earth_day.png");
    platform::ScopedBundleOverride resources("ZeltoViz", folder.path());
    EarthPipeline earth(device, *library);
    AtmospherePipeline atmosphere(device, *library);
    // Looking down at the black South Pacific with the Sun behind the camera.
    const auto uniforms = litFrom({-3, 0, 0});
    auto pixels = renderFrame(128, 128, [&](auto& encoder) {
        earth.encode(encoder, uniforms);
        atmosphere.encode(encoder, uniforms);
    });
    // On screen the Earth's radius is tan(asin(1/3)) / tan(22.5 deg) x 64 =
    // 54.6 px and the shell's 56.2 px.
    EXPECT_EQ(pixelAt(pixels, 128, 64, 64), (std::array<int, 4>{0, 0, 0, 255}));  // the disc: no haze
    const auto limb = pixelAt(pixels, 128, 64 + 55, 64);                          // just outside the limb
    EXPECT_GT(limb[0], 30);
    EXPECT_GT(limb[0], limb[2]);  // blue over red
    EXPECT_EQ(pixelAt(pixels, 128, 64 + 58, 64), (std::array<int, 4>{0, 0, 0, 255}));  // beyond the shell
    EXPECT_EQ(pixelAt(pixels, 128, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(EarthPipelineTest, ASmallGlobeTakesTheCoarseMeshesAndLooksTheSame) {
    auto renderer = MetalRenderer::make(device);
    ASSERT_TRUE(renderer);
    renderer->updateLightDirection({1.0f, 0.3f, 0.5f});
    renderer->camera().setAzimuthElevation(0.4f, 0.3f);
    constexpr int size = 256;
    platform::gpu::OffscreenSurfaceView view(device, size, size);
    // Nearer than the first distance that takes the coarse mesh, the full one.
    float threshold = 0;
    for (float d : {1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f}) {
        renderer->camera().distance = d;
        renderer->draw(view);
        if (renderer->globeDetail() == MeshDetail::coarse) {
            threshold = d;
            break;
        }
    }
    ASSERT_GT(threshold, 1.5f);
    renderer->camera().distance = 40;
    renderer->draw(view);
    EXPECT_EQ(renderer->globeDetail(), MeshDetail::coarse);
    // Where the mesh changes depends on the mesh in use: coming from far, the
    // full mesh is taken nearer than the coarse one is left going out, so a
    // camera breathing about either distance keeps its mesh.
    const auto detailAt = [&](float from, float d) {
        renderer->camera().distance = from;
        renderer->draw(view);
        renderer->camera().distance = d;
        renderer->draw(view);
        return renderer->globeDetail();
    };
    const auto switchFrom = [&](float from, MeshDetail before) {
        float nearer = 1.5f, farther = 40.0f;
        for (int i = 0; i < 24; ++i) {
            const float middle = 0.5f * (nearer + farther);
            const bool changed = detailAt(from, middle) != before;
            const bool goingOut = before == MeshDetail::full;
            (changed == goingOut ? farther : nearer) = middle;
        }
        return 0.5f * (nearer + farther);
    };
    const float outward = switchFrom(1.5f, MeshDetail::full);   // full until here going out
    const float inward = switchFrom(40.0f, MeshDetail::coarse);  // coarse until here coming in
    EXPECT_GT(outward, 1.1f * inward) << outward << " " << inward;
    const float between = std::sqrt(outward * inward);
    EXPECT_EQ(detailAt(1.5f, between), MeshDetail::full);
    EXPECT_EQ(detailAt(40.0f, between), MeshDetail::coarse);

    // Where the coarse mesh is first taken, both meshes draw the same globe
    // but for a few pixels along the limb and the terminator.
    renderer->camera().distance = threshold;
    renderer->draw(view);
    const FrameUniforms uniforms = renderer->uniforms();
    auto& earth = renderer->earthPipeline();
    auto& atmosphere = *renderer->atmospherePipeline();
    EXPECT_EQ(earth.coarseIndexCount(), 32 * 64 * 6);
    EXPECT_EQ(atmosphere.coarseIndexCount(), 32 * 64 * 6);
    auto globe = [&](MeshDetail detail) {
        return renderFrame(size, size, [&](auto& encoder) {
            earth.encode(encoder, uniforms, detail);
            atmosphere.encode(encoder, uniforms, detail);
        });
    };
    const auto full = globe(MeshDetail::full), coarse = globe(MeshDetail::coarse);
    int covered = 0, differing = 0;
    for (std::size_t i = 0; i < full.size(); i += 4) {
        int most = 0;
        for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(full[i + c] - coarse[i + c]));
        covered += full[i] + full[i + 1] + full[i + 2] > 0;
        differing += most > 8;
    }
    EXPECT_GT(covered, size * size / 10);
    EXPECT_LT(differing, covered / 50) << differing << " of " << covered;
}

TEST_F(EarthPipelineTest, CreationFailuresNameTheResource) {
    // The mesh (268,320 bytes) does not fit a device that hands out at most 100,000.
    auto small = platform::gpu::Device::makeHeadless({.maxBufferLength = 100000});
    ASSERT_TRUE(small);
    auto smallLibrary = MetalRenderer::loadMetalLibrary(small);
    try {
        EarthPipeline earth(small, *smallLibrary);
        FAIL();
    } catch (const EarthPipelineError& e) {
        EXPECT_EQ(e.resource(), "vertex buffer");
        EXPECT_STREQ(e.what(), "EarthPipelineError.resourceCreationFailed(vertex buffer)");
    }
    try {
        AtmospherePipeline atmosphere(small, *smallLibrary);
        FAIL();
    } catch (const AtmospherePipelineError& e) {
        EXPECT_EQ(e.resource(), "vertex buffer");
    }
    // A library without the functions: the platform's error.
    auto other = platform::gpu::Library::make(device, "//! vertex v\nvoid main() {}\n");
    EXPECT_THROW(EarthPipeline(device, *other), platform::gpu::Error);
    EXPECT_THROW(AtmospherePipeline(device, *other), platform::gpu::Error);
}

} // namespace
} // namespace zelto::test

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace zelto::test {
namespace {

GLint blockProperty(GLuint program, GLenum interface, const char* name, GLenum property) {
    GLuint index = glGetProgramResourceIndex(program, interface, name);
    if (index == GL_INVALID_INDEX) return -1;
    GLint value = -1;
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &value);
    return value;
}

TEST_F(EarthPipelineTest, ShaderBlocksSitWhereTheEncodersBindThem) {
    EarthPipeline earth(device, *library);
    AtmospherePipeline atmosphere(device, *library);
    StarFieldPipeline stars(device, *library);
    struct Block {
        GLuint program;
        const char* name;
        int binding;  // vertex index n, fragment index n + 8
        int size;
    };
    const GLuint e = earth.pipelineState().program(), a = atmosphere.pipelineState().program(),
                 s = stars.pipelineState().program();
    for (const auto& b : {Block{e, "FrameUniforms", 1, 256}, Block{e, "EarthFrameUniforms", 9, 256},
                          Block{e, "Footprint", 10, 32}, Block{a, "FrameUniforms", 1, 256},
                          Block{a, "AtmosphereFrameUniforms", 9, 256}, Block{s, "FrameUniforms", 1, 256},
                          Block{s, "StarIntensity", 8, 16}}) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(blockProperty(b.program, GL_UNIFORM_BLOCK, b.name, GL_BUFFER_BINDING), b.binding);
        EXPECT_EQ(blockProperty(b.program, GL_UNIFORM_BLOCK, b.name, GL_BUFFER_DATA_SIZE), b.size);
    }
    for (const auto& [program, member, offset] : std::initializer_list<std::tuple<GLuint, const char*, int>>{
             {e, "EarthFrameUniforms.lightDirection", 192}, {e, "EarthFrameUniforms.time", 208},
             {e, "Footprint.satPosition", 0}, {e, "Footprint.strength", 16},
             {a, "AtmosphereFrameUniforms.viewMatrix", 0}, {s, "time", 208}}) {
        EXPECT_EQ(blockProperty(program, GL_UNIFORM, member, GL_OFFSET), offset) << member;
    }
}

} // namespace
} // namespace zelto::test
