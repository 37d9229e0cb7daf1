/*
 * Tests how StarFieldPipeline fills its star vertex buffer, either from a binary star_catalog.bin
 * found through a bundle override or, when the file is missing, from a seeded generator. The
 * catalogue helper writes the file format, a 32-bit little-endian count followed by eight 32-bit
 * floats per star. useCatalogue points the ZeltoViz bundle at a temporary folder holding that
 * file. Each star becomes eight floats: a direction scaled to radius 200, then brightness, size
 * and colour. The tests read these back from the GPU buffer and compare log lines captured during
 * construction, and the last test draws stars over the Earth to check that they add up and ignore
 * depth.
 */
#include "GpuFixture.hpp"

#include "ZeltoViz/EarthPipeline.hpp"
#include "ZeltoViz/StarFieldPipeline.hpp"

#include "Bundle/Bundle.hpp"
#include "Gpu/Error.hpp"
#include "Log/Log.hpp"
#include "TestSupport/TempDir.hpp"

#include <bit>
#include <cmath>
#include <fstream>
#include <string>

using namespace testsupport;

namespace zelto::test {
namespace {

using platform::log::Channel;

// One catalogue entry of eight floats, the same 32 bytes per star the vertex buffer holds.
struct StarRecord {
    float direction[3];
    float brightness, size, red, green, blue;
};

std::string catalogue(std::uint32_t count, const std::vector<StarRecord>& records, std::size_t extraBytes = 0) {
    std::string bytes;
    auto put = [&](std::uint32_t v) {
        // Low byte first, so the count and the floats are written little-endian whatever the
        // host's byte order.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(count);
    for (const auto& r : records) {
        for (float f : {r.direction[0], r.direction[1], r.direction[2], r.brightness, r.size, r.red, r.green, r.blue}) {
            put(std::bit_cast<std::uint32_t>(f));
        }
    }
    // Trailing bytes after the records, filled with 0x7f, for files longer than the count implies.
    bytes.append(extraBytes, '\x7f');
    return bytes;
}

class StarFieldPipelineTest : public GpuFixture {
protected:
    // A resource folder holding only "star_catalog.bin" with these bytes.
    void useCatalogue(const std::string& bytes) {
        std::ofstream(folder.path() / "star_catalog.bin", std::ios::binary) << bytes;
        // The override lives in the fixture, so the folder stays the resource root until the test
        // ends.
        resources.emplace("ZeltoViz", folder.path());
    }

    testsupport::TempDir folder;
    std::optional<platform::ScopedBundleOverride> resources;
};

TEST_F(StarFieldPipelineTest, MissingCatalogueGivesTheSameGeneratedSkyEveryTime) {
    // An empty folder holds no catalogue, so the pipeline falls back to generating stars.
    resources.emplace("ZeltoViz", folder.path());
    platform::log::Capture capture;
    StarFieldPipeline first(device, *library);
    StarFieldPipeline second(device, *library);
    const std::string line = "StarFieldPipeline: star_catalog.bin not found, using procedural fallback";
    // Each of the two constructions logs the fallback once.
    EXPECT_EQ(capture.texts(Channel::out), (std::vector<std::string>{line, line}));
    ASSERT_EQ(first.starCount(), 4000);
    ASSERT_EQ(first.vertexBuffer()->length(), 4000u * 32u);
    const auto a = first.vertexBuffer()->read(0, 4000 * 32);
    // The generated sky must be byte-identical across constructions.
    EXPECT_EQ(a, second.vertexBuffer()->read(0, 4000 * 32));

    // The first star from the first draws after the seed.
    std::uint64_t s = 0x12345678ABCDEF01ULL;
    // Replays the generator: a 64-bit linear congruential step, then the top 31 bits of the state
    // scaled by 2^-31 into [0, 1).
    auto draw = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(s >> 33) * 0x1p-31f;
    };
    const float phi = draw() * 6.283185f;
    const float u2 = draw();
    // theta = acos(2u - 1) spreads stars evenly over the sphere instead of bunching them at the
    // poles.
    const float theta = std::acos(u2 + u2 - 1.0f);
    const float m = std::pow(draw(), 3.0f);
    // One draw picks the branch. Below 0.03 a second draw gives a bright star in [0.85, 1.0];
    // otherwise brightness is m x 0.7 + 0.1, at most 0.8.
    const float brightness = draw() < 0.03f ? draw() * 0.15f + 0.85f : m * 0.7f + 0.1f;
    // Braced initialisers evaluate left to right, so the three colour draws come in the
    // generator's order. cos(theta) goes on y, making +Y the sphere's pole.
    const float expected[8] = {std::cos(phi) * (200.0f * std::sin(theta)), std::cos(theta) * 200.0f,
                               (200.0f * std::sin(theta)) * std::sin(phi), brightness, brightness * 1.8f + 1.2f,
                               draw() * 0.15f + 0.85f, draw() * 0.1f + 0.85f, draw() * 0.1f + 0.9f};
    const auto stars = readBack<float>(*first.vertexBuffer(), 4000 * 8);
    // Exact equality: the expressions mirror the generator's operations, so each float must match
    // bit for bit.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(stars[k], expected[k]) << k;

    // Every star on the sphere, with the generator's ranges.
    int bright = 0;
    for (int i = 0; i < 4000; ++i) {
        const float* star = &stars[static_cast<std::size_t>(i) * 8];
        ASSERT_NEAR(std::hypot(star[0], star[1], star[2]), 200.0f, 1e-3f);
        ASSERT_GE(star[3], 0.1f);
        ASSERT_LE(star[3], 1.0f);
        // Only the bright branch reaches 0.85, since the other tops out at 0.8.
        if (star[3] >= 0.85f) ++bright;
    }
    // About 3% of 4000, roughly 120, should be bright; 60 to 200 allows for chance.
    EXPECT_GT(bright, 60);
    EXPECT_LT(bright, 200);
}

TEST_F(StarFieldPipelineTest, CatalogueSizesDecideBetweenStarsAndFailure) {
    const StarRecord one{{0, 0, 1}, 0.5f, 2.0f, 1.0f, 0.9f, 0.8f};
    const StarRecord two{{0.6f, 0.8f, 0}, 0.25f, 1.5f, 0.7f, 0.8f, 0.9f};
    struct Case {
        const char* what;
        std::string bytes;
        int stars;             // -1: creation fails
        const char* resource;  // the failure's resource
        std::vector<std::string> lines = {};
    };
    std::string truncated = catalogue(2, {one, two});
    // Dropping one byte leaves 67 of the 68 bytes (4 + 2 x 32) the count requires.
    truncated.pop_back();
    const Case cases[] = {
        {"three bytes", "abc", -1, "star catalog too small"},
        {"empty", "", -1, "star catalog too small"},
        {"one byte short", truncated, -1, "star catalog truncated"},
        // 4 + 32 x 0xFFFFFFFF wraps to 4 - 32 in 32 bits; the check is made in 64.
        {"count near 2^32", catalogue(0xFFFFFFFFu, {one}), -1, "star catalog truncated"},
        {"exact", catalogue(2, {one, two}), 2, nullptr},
        {"surplus ignored", catalogue(2, {one, two}, 5), 2, nullptr},
        // The loader reads no stars; the device then refuses a buffer of length 0.
        {"no stars", catalogue(0, {}), -1, "vertex buffer", {"StarFieldPipeline: loaded 0 real stars from HYG catalog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // Each case gets its own folder and override, scoped to this iteration.
        std::ofstream(dir.path() / "star_catalog.bin", std::ios::binary) << c.bytes;
        platform::ScopedBundleOverride override("ZeltoViz", dir.path());
        platform::log::Capture capture;
        // Failing cases must throw StarFieldPipelineError, whose resource and message name the
        // cause.
        if (c.stars < 0) {
            try {
                StarFieldPipeline stars(device, *library);
                ADD_FAILURE() << "created";
            } catch (const StarFieldPipelineError& e) {
                EXPECT_EQ(e.resource(), c.resource);
                EXPECT_EQ(std::string(e.what()), std::string("StarFieldPipelineError.resourceCreationFailed(") +
                                                      c.resource + ")");
            }
            // No fallback in any of these.
            EXPECT_EQ(capture.texts(Channel::out), c.lines);
            continue;
        }
        StarFieldPipeline stars(device, *library);
        EXPECT_EQ(capture.texts(Channel::out),
                  (std::vector<std::string>{"StarFieldPipeline: loaded 2 real stars from HYG catalog"}));
        ASSERT_EQ(stars.starCount(), 2);
        // Directions are scaled to 200, so (0,0,1) becomes (0,0,200) and (0.6,0.8,0) becomes
        // (120,160,0); brightness, size and colour are copied unchanged.
        EXPECT_EQ(readBack<float>(*stars.vertexBuffer(), 16),
                  (std::vector<float>{0, 0, 200, 0.5f, 2.0f, 1.0f, 0.9f, 0.8f, 0.6f * 200, 0.8f * 200, 0, 0.25f, 1.5f,
                                      0.7f, 0.8f, 0.9f}));
    }
}

TEST_F(StarFieldPipelineTest, BuiltCatalogueHoldsTheBrightStarsOnTheSkySphere) {
    // No override here, so the pipeline reads the catalogue shipped in the bundle.
    platform::log::Capture capture;
    StarFieldPipeline stars(device, *library);
    const int n = stars.starCount();
    EXPECT_EQ(capture.texts(Channel::out),
              (std::vector<std::string>{"StarFieldPipeline: loaded " + std::to_string(n) + " real stars from HYG catalog"}));
    // Bounds on how many stars the shipped catalogue holds.
    ASSERT_GT(n, 9000);
    ASSERT_LT(n, 9111);
    const auto floats = readBack<float>(*stars.vertexBuffer(), static_cast<std::size_t>(n) * 8);
    int brightest = 0;
    for (int i = 0; i < n; ++i) {
        const float* star = &floats[static_cast<std::size_t>(i) * 8];
        ASSERT_NEAR(std::hypot(star[0], star[1], star[2]), 200.0f, 1e-3f) << i;
        // Strictly greater keeps the first of any stars with equal brightness.
        if (star[3] > floats[static_cast<std::size_t>(brightest) * 8 + 3]) brightest = i;
    }
    // Sirius (RA 101.287, Dec -16.716 degrees) in the rendering frame,
    // (x, y, z) equatorial -> (x, z, -y).
    const float ra = 101.287f * 0.01745329f, dec = -16.716f * 0.01745329f;
    // The star's equatorial unit vector, mapped to the rendering frame as the comment above gives.
    const Float3 sirius(std::cos(dec) * std::cos(ra), std::sin(dec), -std::cos(dec) * std::sin(ra));
    const float* star = &floats[static_cast<std::size_t>(brightest) * 8];
    // The brightest star's direction must agree with it to within 1e-5 in dot product.
    EXPECT_NEAR(glm::dot(Float3(star[0], star[1], star[2]) / 200.0f, sirius), 1.0f, 1e-5f);
}

TEST_F(StarFieldPipelineTest, StarIntensityComesFromTheConfiguration) {
    SatelliteClassificationConfig config;
    // With no configured intensity the default is 0.6.
    config.starIntensity.reset();
    EXPECT_FLOAT_EQ(StarFieldPipeline::starIntensity(config), 0.6f);
    config.starIntensity = 0.85f;
    EXPECT_FLOAT_EQ(StarFieldPipeline::starIntensity(config), 0.85f);
}

TEST_F(StarFieldPipelineTest, StarsAreAddedOverWhateverIsDrawnAndIgnoreDepth) {
    testsupport::TempDir empty;
    // Two white stars in the same place straight ahead, one to the side.
    const StarRecord ahead{{0, 0, 1}, 1.0f, 3.0f, 1, 1, 1};
    // Nearly a unit vector: 0.35^2 + 0.93675^2 is about 1, so the star lies on the sphere.
    const StarRecord side{{0.35f, 0, 0.936750f}, 1.0f, 3.0f, 1, 1, 1};
    // The two copies of ahead land on the same pixel, so their contributions add.
    useCatalogue(catalogue(3, {ahead, ahead, side}));
    StarFieldPipeline stars(device, *library);
    ASSERT_EQ(stars.starCount(), 3);
    // The Earth (placeholder, no image here) stands between the camera and
    // the stars and writes depth first.
    EarthPipeline earth(device, *library);
    // The camera sits on -Z looking towards the origin, so the +Z stars lie behind the Earth.
    FrameUniforms uniforms = uniformsLookingFrom({0, 0, -5});
    uniforms.lightDirection = {0, 0, -1};

    platform::gpu::OffscreenSurfaceView view(device, 32, 32);
    view.clearColor = {0.2, 0.4, 0.6, 1.0};
    auto commands = platform::gpu::CommandQueue::make(device)->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
    // The Earth draws first and writes depth; stars that still show over it have ignored that
    // depth.
    earth.encode(*encoder, uniforms);
    stars.encode(*encoder, uniforms);
    encoder->endEncoding();
    commands->commit();
    const auto pixels = view.readPixels();

    // The clear colour in a corner (BGRA).
    EXPECT_EQ(pixelAt(pixels, 32, 0, 31), (std::array<int, 4>{153, 102, 51, 255}));
    // Ahead: two stars over the Earth, each adding 0.6 of white: saturated.
    const auto centre = pixelAt(pixels, 32, 16, 16);
    // 0.6 + 0.6 of white over the Earth exceeds 1 in every channel, so each clamps to 255.
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 255);
    // To the side (+X shows on the left looking along +Z), about 14 px out,
    // clear of the Earth's 8 px: one star over the clear colour adds 0.6 x
    // 255 to each channel.
    int brightest = 0;
    // Index 2 is red in BGRA. The clear red is 0.2 x 255 = 51 and one star adds 0.6 x 255 = 153,
    // giving about 204.
    for (int x = 0; x < 7; ++x) brightest = std::max(brightest, pixelAt(pixels, 32, x, 16)[2]);
    EXPECT_NEAR(brightest, 51 + 153, 3);
}

} // namespace
} // namespace zelto::test
