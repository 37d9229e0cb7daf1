#include "ZeltoViz/TilePipeline.hpp"

#include "GpuFixture.hpp"

#include "Gpu/Error.hpp"
#include "Gpu/Pipeline.hpp"

#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include <cmath>

using namespace testsupport;

namespace zelto::test {
namespace {

using TileList = std::vector<TilePipeline::VisibleTile>;

// A 2 x 2 texture: north-west red, north-east green, south-west blue,
// south-east white (rows from the northern edge).
std::shared_ptr<platform::gpu::Texture> cornerTexture(const std::shared_ptr<platform::gpu::Device>& device) {
    const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto t = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, 2, 2, 1});
    t->replace(0, rgba);
    return t;
}

std::shared_ptr<platform::gpu::Texture> solidTexture(const std::shared_ptr<platform::gpu::Device>& device,
                                                     std::array<std::uint8_t, 4> rgba) {
    auto t = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, 1, 1, 1});
    t->replace(0, rgba.data());
    return t;
}

// Pixel (column, row from the top) of a point in a size x size frame.
std::pair<int, int> project(const FrameUniforms& u, Float3 p, int size) {
    const glm::vec4 clip = u.projectionMatrix * u.viewMatrix * u.modelMatrix * glm::vec4(p, 1.0f);
    const float x = clip.x / clip.w, y = clip.y / clip.w;
    return {static_cast<int>((x + 1) * 0.5f * size), static_cast<int>((1 - y) * 0.5f * size)};
}

class TilePipelineTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        if (HasFatalFailure()) return;
        pipeline = std::make_unique<TilePipeline>(device, *library);
    }
    std::unique_ptr<TilePipeline> pipeline;
};

TEST(TileMesh, WorldTileSpansTheMercatorRangeRowByRow) {
    const auto mesh = TilePipeline::generateTileMesh(TileCoordinate(0, 0, 0));
    ASSERT_EQ(mesh.vertices.size(), 289u);
    auto latLon = [](const TileVertex& v) {
        const float r = TilePipeline::patchRadius;
        const float lat = std::asin(v.py / (r * 0.9966472f)) * 180.0f / 3.1415925f;
        const float lon = std::atan2(-v.pz, v.px) * 180.0f / 3.1415925f;
        return std::pair{lat, lon};
    };
    const auto [lat0, lon0] = latLon(mesh.vertices[0]);
    EXPECT_NEAR(lat0, 85.0511f, 1e-3f);
    EXPECT_NEAR(std::fabs(lon0), 180.0f, 1e-3f);  // -180 and 180 are one meridian
    EXPECT_NEAR(mesh.vertices[0].px, -TilePipeline::patchRadius * std::cos(85.0511f * 3.1415925f / 180), 1e-5f);
    EXPECT_EQ(mesh.vertices[0].u, 0.0f);
    EXPECT_EQ(mesh.vertices[0].v, 0.0f);
    EXPECT_EQ(mesh.vertices[16].u, 1.0f);
    EXPECT_EQ(mesh.vertices[16].v, 0.0f);
    EXPECT_NEAR(latLon(mesh.vertices[16]).first, 85.0511f, 1e-3f);
    // Vertex 8 of the first row is on longitude 0 (+X).
    EXPECT_GT(mesh.vertices[8].px, 0.0f);
    EXPECT_NEAR(mesh.vertices[8].pz, 0.0f, 1e-6f);
    const auto [latLast, lonLast] = latLon(mesh.vertices[288]);
    EXPECT_NEAR(latLast, -85.0511f, 1e-3f);
    EXPECT_NEAR(std::fabs(lonLast), 180.0f, 1e-3f);
    EXPECT_EQ(mesh.vertices[288].u, 1.0f);
    EXPECT_EQ(mesh.vertices[288].v, 1.0f);
    // First cell of the grid every patch shares: two triangles, clockwise seen from outside.
    const auto& indices = TilePipeline::gridIndices();
    ASSERT_EQ(indices.size(), 1536u);
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6), (std::vector<uint32_t>{0, 1, 17, 1, 18, 17}));
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 288u);
    // Every vertex lies 0.5 % above the flattened globe.
    for (const auto& v : mesh.vertices) {
        const float e = (v.px * v.px + v.pz * v.pz) + (v.py / 0.9966472f) * (v.py / 0.9966472f);
        ASSERT_NEAR(std::sqrt(e), TilePipeline::patchRadius, 1e-5f);
    }
}

// Tile images are Web-Mercator: row i of the patch lies at the latitude of
// Mercator row y + i / 16, and v = i / 16 samples that row of the image.
TEST(TileMesh, RowsAreEvenInMercatorYNotInLatitude) {
    for (const TileCoordinate tile : {TileCoordinate(0, 0, 0), TileCoordinate(2, 1, 1), TileCoordinate(3, 5, 6)}) {
        SCOPED_TRACE(tile.path());
        const auto mesh = TilePipeline::generateTileMesh(tile);
        ASSERT_EQ(mesh.vertices.size(), 289u);
        const double n = static_cast<double>(tile.tileCount());
        for (int i = 0; i < TilePipeline::gridSize; ++i) {
            const TileVertex& v = mesh.vertices[static_cast<std::size_t>(i * TilePipeline::gridSize + 5)];
            const double row = static_cast<double>(tile.y) + i / 16.0;
            const double expected = std::atan(std::sinh(M_PI * (1 - 2 * row / n))) * 180 / M_PI;
            const double lat = std::asin(v.py / (TilePipeline::patchRadius * 0.9966472)) * 180 / M_PI;
            EXPECT_NEAR(lat, expected, 2e-3) << "row " << i;
            EXPECT_EQ(v.v, i / 16.0f) << "row " << i;
        }
    }
}

// The part of an ancestor's image that covers a tile: its place among the
// ancestor's descendants at its level.
TEST(TileMesh, AnAncestorsImageIsCutToTheTile) {
    const struct Row {
        TileCoordinate tile, image;
        Float4 rect;
    } rows[] = {
        {{5, 13, 6}, {5, 13, 6}, {0, 0, 1, 1}},           // its own image
        {{5, 13, 6}, {4, 6, 3}, {0.5f, 0, 0.5f, 0.5f}},   // the parent's north-east quarter
        {{5, 13, 6}, {3, 3, 1}, {0.25f, 0.5f, 0.25f, 0.25f}},
        {{15, 32767, 0}, {0, 0, 0}, {1 - 1.0f / 32768, 0, 1.0f / 32768, 1.0f / 32768}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TilePipeline::imageRect(row.tile, row.image), row.rect) << row.image.zoom;
}

TEST_F(TilePipelineTest, DrawsTheTileImageNorthUpEastRight) {
    const auto texture = cornerTexture(device);
    pipeline->updateVisibleTiles({{TileCoordinate(1, 0, 0), texture}});  // north-west quarter of the world
    ASSERT_EQ(pipeline->drawCount(), 1u);

    const float s = 3.0f / std::sqrt(2.0f);
    FrameUniforms u = uniformsLookingFrom(Float3(0, s, s));  // above latitude 45, longitude -90
    u.lightDirection = glm::normalize(Float3(0, s, s));       // the Sun behind the camera
    constexpr int size = 96;
    const auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline->encode(encoder, u); });

    struct Probe {
        float lat, lon;
        std::array<int, 4> bgra;
    };
    // The image's upper quarter reaches down to 79.8 degrees (Mercator rows).
    const std::vector<Probe> probes = {
        {82, -140, {0, 0, 255, 255}},     // north-west: red
        {82, -40, {0, 255, 0, 255}},      // north-east: green
        {10, -140, {255, 0, 0, 255}},     // south-west: blue
        {10, -40, {255, 255, 255, 255}},  // south-east: white
        {-20, -90, {0, 0, 0, 255}},       // outside the tile
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << "lat " << p.lat << " lon " << p.lon);
        const auto [x, y] = project(u, TileCoordinate::latLonToSphere(p.lat, p.lon, 1.005f), size);
        ASSERT_TRUE(x >= 0 && x < size && y >= 0 && y < size);
        // Shaded by the Sun: a channel of the image is on or off.
        const auto got = pixelAt(pixels, size, x, y);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c] > 128, p.bgra[c] > 128) << "channel " << c << ": " << got[c];
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(got[c] > 128 || got[c] < 16) << "channel " << c << ": " << got[c];
    }
}

// An image whose red channel counts its rows against a full green, drawn on
// tile (2, 1, 1) (0 to 66.5 degrees north): a place shows the image row of
// its Mercator y. At 50 degrees north that is row 91 of 256; spacing rows
// evenly in latitude would show row 63 there. The Sun shades both channels
// alike, so red over green tells the row.
TEST_F(TilePipelineTest, ImageRowsLandAtTheirMercatorLatitude) {
    constexpr int rows = 256;
    std::vector<std::uint8_t> gradient(rows * 4);
    for (int r = 0; r < rows; ++r) {
        gradient[r * 4] = static_cast<std::uint8_t>(r);
        gradient[r * 4 + 1] = 255;
        gradient[r * 4 + 3] = 255;
    }
    auto texture = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, 1, rows, 1});
    texture->replace(0, gradient.data());
    const TileCoordinate tile(2, 1, 1);
    pipeline->updateVisibleTiles({{tile, texture}});

    const Float3 eye = TileCoordinate::latLonToSphere(33, -45, 3);
    FrameUniforms u = uniformsLookingFrom(eye);
    // Low over the equator 60 degrees east: lit, never past full brightness.
    u.lightDirection = TileCoordinate::latLonToSphere(0, 15, 1);
    constexpr int size = 160;
    const auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline->encode(encoder, u); });

    const double northY = M_PI / 2;  // Mercator y of the tile's northern edge; its southern edge is the equator
    for (const float lat : {62.0f, 50.0f, 41.0f, 30.0f, 15.0f, 4.0f}) {
        SCOPED_TRACE(testing::Message() << "lat " << lat);
        const double v = (northY - std::asinh(std::tan(lat * M_PI / 180))) / northY;
        const auto [x, y] = project(u, TileCoordinate::latLonToSphere(lat, -45, TilePipeline::patchRadius), size);
        ASSERT_TRUE(x >= 0 && x < size && y >= 0 && y < size);
        const auto bgra = pixelAt(pixels, size, x, y);
        ASSERT_GT(bgra[1], 100);
        EXPECT_NEAR(bgra[2] * 255.0 / bgra[1], v * rows - 0.5, 6.0);
    }
}

// The imagery keeps the Earth's day and night: lit towards the Sun, dark away.
TEST_F(TilePipelineTest, TilesAreLitByTheSunAsTheEarthIs) {
    pipeline->updateVisibleTiles({{TileCoordinate(0, 0, 0), solidTexture(device, {255, 255, 255, 255})}});
    FrameUniforms u = uniformsLookingFrom(Float3(3, 0, 0));
    u.lightDirection = Float3(0, 0, 1);  // over longitude 90 west
    constexpr int size = 64;
    const auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline->encode(encoder, u); });
    const auto day = project(u, TileCoordinate::latLonToSphere(0, -45, 1.005f), size);
    const auto night = project(u, TileCoordinate::latLonToSphere(0, 45, 1.005f), size);
    EXPECT_GT(pixelAt(pixels, size, day.first, day.second)[1], 150);
    EXPECT_LT(pixelAt(pixels, size, night.first, night.second)[1], 40);
}

TEST_F(TilePipelineTest, ModelMatrixTurnsTheTilesWithTheEarth) {
    pipeline->updateVisibleTiles({{TileCoordinate(2, 1, 1), solidTexture(device, {0, 255, 0, 255})}});
    FrameUniforms u = uniformsLookingFrom(Float3(3, 0, 0));  // above longitude 0
    constexpr int size = 64;
    const Float3 centre = TileCoordinate::latLonToSphere(30, -45, 1.005f);  // inside tile (2, 1, 1)
    // Turned by 45 degrees about the axis, the tile's centre lands elsewhere.
    u.modelMatrix = glm::mat4(glm::vec4(std::cos(0.7853982f), 0, -std::sin(0.7853982f), 0), glm::vec4(0, 1, 0, 0),
                              glm::vec4(std::sin(0.7853982f), 0, std::cos(0.7853982f), 0), glm::vec4(0, 0, 0, 1));
    const auto pixels = renderFrame(size, size, [&](auto& encoder) { pipeline->encode(encoder, u); });
    const auto [x, y] = project(u, centre, size);
    EXPECT_EQ(pixelAt(pixels, size, x, y)[1], 255);
    FrameUniforms unturned = u;
    unturned.modelMatrix = glm::mat4(1.0f);
    const auto [ux, uy] = project(unturned, centre, size);
    EXPECT_GT(std::abs(ux - x), 3);
}

TEST_F(TilePipelineTest, DepthBiasWinsAgainstASurfaceAtTheSameDepth) {
    // A plain surface drawn from the same mesh, without any bias.
    const char* source = R"(//! library Flat
//! vertex flat_vertex
layout(std430, binding = 0) readonly buffer TileMesh { float mesh[]; };
layout(std140, binding = 1) uniform FrameUniforms { mat4 viewMatrix; mat4 projectionMatrix; mat4 modelMatrix; };
void main() {
    int base = gl_VertexID * 5;
    gl_Position = projectionMatrix * viewMatrix * modelMatrix * vec4(mesh[base], mesh[base + 1], mesh[base + 2], 1.0);
}
//! fragment flat_fragment
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(0.0, 0.0, 1.0, 1.0); }
)";
    auto flatLibrary = platform::gpu::Library::make(device, source);
    platform::gpu::RenderPipelineDescriptor d;
    d.vertexFunction = flatLibrary->makeFunction("flat_vertex");
    d.fragmentFunction = flatLibrary->makeFunction("flat_fragment");
    auto flat = platform::gpu::RenderPipelineState::make(device, d);
    auto depth = platform::gpu::DepthStencilState::make(device, {platform::gpu::CompareFunction::less, true});

    const TileCoordinate tile(2, 1, 1);
    pipeline->updateVisibleTiles({{tile, solidTexture(device, {255, 0, 0, 255})}});
    const auto& draw = pipeline->draws().front();
    const FrameUniforms u = uniformsLookingFrom(Float3(1.5f, 1.5f, 1.5f));
    constexpr int size = 64;
    const auto pixels = renderFrame(size, size, [&](auto& encoder) {
        encoder.setRenderPipelineState(*flat);
        encoder.setDepthStencilState(depth.get());
        encoder.setVertexBytes(&u, sizeof u, 1);
        encoder.setVertexBuffer(draw.vertexBuffer.get(), 0, 0);
        encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::triangle, draw.indexCount, *draw.indexBuffer, 0);
        pipeline->encode(encoder, u);
    });
    int red = 0, blue = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const auto p = pixelAt(pixels, size, x, y);
            if (p[2] > 200 && p[0] < 50) ++red;
            if (p[0] > 200 && p[2] < 50) ++blue;
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(blue, 0);
}

TEST_F(TilePipelineTest, MeshesAreReusedAndEmptyListDrawsNothing) {
    const auto texture = solidTexture(device, {0, 255, 0, 255});
    const TileCoordinate tile(1, 1, 0);
    pipeline->updateVisibleTiles({{tile, texture}});
    const auto first = pipeline->draws().front();
    const auto other = solidTexture(device, {255, 0, 0, 255});
    pipeline->updateVisibleTiles({{tile, other}});
    ASSERT_EQ(pipeline->drawCount(), 1u);
    EXPECT_EQ(pipeline->draws().front().vertexBuffer, first.vertexBuffer);
    EXPECT_EQ(pipeline->draws().front().indexBuffer, first.indexBuffer);
    EXPECT_EQ(pipeline->draws().front().indexCount, 1536);
    EXPECT_EQ(pipeline->draws().front().texture, other);  // textures are never cached here

    pipeline->updateVisibleTiles({});
    EXPECT_EQ(pipeline->drawCount(), 0u);
    EXPECT_EQ(pipeline->meshCacheCount(), 1u);
    const auto pixels = renderFrame(32, 32, [&](auto& encoder) {
        pipeline->encode(encoder, uniformsLookingFrom(Float3(3, 0, 0)));
    });
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(pixelAt(pixels, 32, x, y), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(TilePipelineTest, MeshCacheKeeps512AndNeverEvictsAListedTile) {
    const auto texture = solidTexture(device, {0, 255, 0, 255});
    TileList tiles;
    for (int64_t x = 0; x < 512; ++x) tiles.emplace_back(TileCoordinate(10, x, 0), texture);
    pipeline->updateVisibleTiles(tiles);
    EXPECT_EQ(pipeline->meshCacheCount(), 512u);

    TileList next = {{TileCoordinate(10, 600, 1), texture}};
    for (int64_t x = 0; x < 10; ++x) next.emplace_back(TileCoordinate(10, x * 7, 0), texture);
    pipeline->updateVisibleTiles(next);
    EXPECT_EQ(pipeline->meshCacheCount(), 512u);
    EXPECT_EQ(pipeline->drawCount(), 11u);
    for (const auto& visible : next) EXPECT_TRUE(pipeline->hasCachedMesh(visible.tile));

    // More listed tiles than the cap: all stay.
    TileList many;
    for (int64_t x = 0; x < 600; ++x) many.emplace_back(TileCoordinate(12, x, 3), texture);
    pipeline->updateVisibleTiles(many);
    EXPECT_EQ(pipeline->meshCacheCount(), 600u);
    EXPECT_EQ(pipeline->drawCount(), 600u);
}

TEST_F(TilePipelineTest, MissingShaderFunctionIsThePlatformsError) {
    auto other = platform::gpu::Library::make(device, "//! library Other\n//! vertex tile_vertex\nvoid main() {}\n");
    try {
        TilePipeline broken(device, *other);
        FAIL() << "built without a fragment function";
    } catch (const platform::gpu::Error& e) {
        EXPECT_EQ(e.code(), platform::gpu::Error::Code::functionNotFound);
    }
}

} // namespace
} // namespace zelto::test
