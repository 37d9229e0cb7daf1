/*
 * GoogleTest checks for the GPU layer, each run on a fresh headless device with one shader library
 * parsed from kShaders. Most tests encode a render or compute pass, commit it and read the result
 * back, checking pixels in the top-down BGRA layout that offscreen views return. The library,
 * pipeline and buffer tests check how bad input is refused. Death tests check that misuse aborts
 * with a message naming the call, and, in debug builds, that a GL error is fatal.
 */
#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Error.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"
#include "Gpu/SurfaceView.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#ifndef GL_GLEXT_PROTOTYPES
// Makes the core header declare GL entry points as prototypes, so the debug test can call
// glBindBuffer directly.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

using namespace platform::gpu;

namespace {

// A triangle covering the screen at a chosen depth and colour, wound
// clockwise on screen; the "_ccw" one is wound the other way.
constexpr const char* kShaders = R"(//! library Test
layout(std140, binding = 0) uniform Params { vec4 color; float depth; };
//! vertex band_vertex
void main() {
    vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    gl_Position = vec4(p[gl_VertexID], depth, 1.0);
}
//! vertex band_vertex_ccw
void main() {
    vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(p[gl_VertexID], depth, 1.0);
}
//! fragment band_fragment
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
//! vertex half_vertex
void main() {
    // Covers the top half of the screen only.
    vec2 p[3] = vec2[3](vec2(-1.0, 0.0), vec2(-1.0, 3.0), vec2(3.0, 0.0));
    gl_Position = vec4(p[gl_VertexID], depth, 1.0);
}
//! library Pulled
layout(std140, binding = 0) uniform Scale { float scale; };
layout(std430, binding = 1) readonly buffer Points { float data[]; };
//! vertex point_vertex
// Tightly packed records of 4 floats: x, y, point size, unused.
void main() {
    int base = gl_VertexID * 4;
    gl_Position = vec4(data[base], data[base + 1], 0.5, 1.0);
    gl_PointSize = data[base + 2] * scale;
}
//! fragment white_fragment
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0); }
//! library Sampled
layout(binding = 0) uniform sampler2D image;
//! vertex sampled_vertex
layout(location = 0) out vec2 uv;
void main() {
    vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    gl_Position = vec4(p[gl_VertexID], 0.5, 1.0);
    // Screen top (y = +1) samples v = 0.
    uv = vec2(p[gl_VertexID].x * 0.5 + 0.5, 0.5 - p[gl_VertexID].y * 0.5);
}
//! fragment sampled_fragment
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(image, uv); }
//! library Compute
layout(std430, binding = 0) buffer Values { float values[]; };
layout(std140, binding = 1) uniform Scale { float scale; };
//! compute scale_values
layout(local_size_x = 64) in;
void main() { values[gl_GlobalInvocationID.x] *= scale; }
)";

// Matches the std140 Params block: the vec4 colour takes bytes 0..15, depth sits at 16, and the
// padding rounds the struct up to 32 bytes.
struct Params {
    float color[4];
    float depth;
    float pad[3];
};

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own device; the assertion ends the test when no OpenGL 4.5 core
        // context can be made.
        device = Device::makeHeadless();
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
        library = Library::make(device, kShaders);
    }

    // Pairs the named vertex function with band_fragment, which writes the Params colour.
    std::shared_ptr<RenderPipelineState> pipeline(const char* vertex) {
        RenderPipelineDescriptor d;
        d.vertexFunction = library->makeFunction(vertex);
        d.fragmentFunction = library->makeFunction("band_fragment");
        return RenderPipelineState::make(device, d);
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<Library> library;
};

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& bgra, int width, int x, int y) {
    // Rows are width * 4 bytes from the top: on an 8-wide image, (3, 5) starts at (5 * 8 + 3) * 4
    // = 172.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bgra[at], bgra[at + 1], bgra[at + 2], bgra[at + 3]};
}

} // namespace

TEST_F(GpuTest, LibraryFindsTaggedFunctionsAndRefusesBadText) {
    EXPECT_TRUE(library->makeFunction("band_vertex"));
    // scale_values sits in the Compute unit and comes back as a compute function.
    EXPECT_EQ(library->makeFunction("scale_values")->stage, FunctionStage::compute);
    EXPECT_FALSE(library->makeFunction("missing_function"));
    // A unit's shared part goes to its own functions only.
    EXPECT_NE(library->makeFunction("band_fragment")->source.find("uniform Params"), std::string::npos);
    EXPECT_EQ(library->makeFunction("scale_values")->source.find("uniform Params"), std::string::npos);

    // Text with no stage tag, an unknown stage, and a repeated function name each make
    // Library::make throw.
    for (const char* bad : {"void main() {}\n", "//! geometry g\n", "//! vertex a\n//! vertex a\n"}) {
        EXPECT_THROW(Library::make(device, bad), Error) << bad;
    }
}

TEST_F(GpuTest, TextBeforeTheFirstUnitIsSharedByEveryUnit) {
    // The #define comes before the first unit, so every unit gets it; the const in unit B stays in
    // B.
    auto withPrelude = Library::make(device, "#define SHADE 0.25\n"
                                             "//! library A\n//! fragment a\nvoid main() {}\n"
                                             "//! library B\nconst float b = SHADE;\n//! vertex v\nvoid main() {}\n");
    for (const char* name : {"a", "v"}) {
        const auto source = withPrelude->makeFunction(name)->source;
        EXPECT_NE(source.find("#define SHADE 0.25\n"), std::string::npos) << name;
    }
    EXPECT_EQ(withPrelude->makeFunction("a")->source.find("const float b"), std::string::npos);
    // The prelude's macro reaches the second unit's compiled code.
    RenderPipelineDescriptor d;
    d.vertexFunction = withPrelude->makeFunction("v");
    d.fragmentFunction = withPrelude->makeFunction("a");
    EXPECT_TRUE(RenderPipelineState::make(device, d));
}

TEST_F(GpuTest, PipelineErrorsNameTheFailure) {
    // A descriptor with no fragment function must fail with functionNotFound.
    RenderPipelineDescriptor missing;
    missing.vertexFunction = library->makeFunction("band_vertex");
    try {
        RenderPipelineState::make(device, missing);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::functionNotFound);
    }

    // The compile error's message must name the undefined identifier.
    auto broken = Library::make(device, "//! vertex v\nvoid main() { gl_Position = undefinedThing; }\n"
                                        "//! fragment f\nvoid main() {}\n");
    RenderPipelineDescriptor d;
    d.vertexFunction = broken->makeFunction("v");
    d.fragmentFunction = broken->makeFunction("f");
    try {
        RenderPipelineState::make(device, d);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::compileFailed);
        EXPECT_NE(std::string(e.what()).find("undefinedThing"), std::string::npos) << e.what();
    }
}

TEST_F(GpuTest, PassClearsDrawsWithDepthAndReadsBackBGRATopDown) {
    // Cleared to blue; only the red and green draws should show over it.
    OffscreenSurfaceView view(device, 8, 6);
    view.clearColor = {0.0, 0.0, 1.0, 1.0};
    auto pass = view.currentRenderPassDescriptor();
    ASSERT_TRUE(pass);
    auto near = pipeline("half_vertex");
    // Passes only fragments nearer than the stored depth and writes their depth.
    auto depthLess = DepthStencilState::make(device, {CompareFunction::less, true});

    auto queue = CommandQueue::make(device);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*pass);
    encoder->setRenderPipelineState(*near);
    encoder->setDepthStencilState(depthLess.get());
    // Red at depth 0.5 over the top half, then green at 0.75 everywhere:
    // depth 0.75 is inside the 0..1 clip range and loses against 0.5.
    Params red{{1, 0, 0, 1}, 0.5f, {}};
    encoder->setVertexBytes(&red, sizeof red, 0);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    auto band = pipeline("band_vertex");
    encoder->setRenderPipelineState(*band);
    Params green{{0, 1, 0, 1}, 0.75f, {}};
    encoder->setVertexBytes(&green, sizeof green, 0);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    // Rows come back top to bottom, so row 0 is where half_vertex drew.
    auto pixels = view.readPixels();
    ASSERT_EQ(pixels.size(), 8u * 6u * 4u);
    EXPECT_EQ(pixel(pixels, 8, 3, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));   // top: red in BGRA
    EXPECT_EQ(pixel(pixels, 8, 3, 5), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));   // bottom: green
}

TEST_F(GpuTest, PassStartsFromDefaultStateAndClockwiseIsFront) {
    OffscreenSurfaceView view(device, 4, 4);
    auto queue = CommandQueue::make(device);
    // Each call makes a new command buffer and pass over the same drawable, which the pass clears
    // first. It returns the blue channel at (1, 1): 255 where white was drawn, 0 where only the
    // clear remains.
    auto draw = [&](const char* vertex, CullMode cull, bool setState) {
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
        auto state = pipeline(vertex);
        encoder->setRenderPipelineState(*state);
        if (setState) encoder->setCullMode(cull);
        Params white{{1, 1, 1, 1}, 0.5f, {}};
        encoder->setVertexBytes(&white, sizeof white, 0);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        return pixel(view.readPixels(), 4, 1, 1)[0];
    };
    // Clockwise on screen is the front face: back-face culling keeps it.
    EXPECT_EQ(draw("band_vertex", CullMode::back, true), 255);
    EXPECT_EQ(draw("band_vertex_ccw", CullMode::back, true), 0);
    // A new pass forgets the culling of the previous one.
    EXPECT_EQ(draw("band_vertex_ccw", CullMode::back, false), 255);
}

TEST_F(GpuTest, ComputeWritesAreVisibleAfterThePass) {
    auto kernel = ComputePipelineState::make(device, *library->makeFunction("scale_values"));
    // local_size_x = 64 in the shader sets the threadgroup size.
    EXPECT_EQ(kernel->maxTotalThreadsPerThreadgroup(), 64);
    std::vector<float> values(128);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    auto buffer = Buffer::make(device, values.size() * sizeof(float));
    ASSERT_TRUE(buffer);
    buffer->write(0, values.data(), values.size() * sizeof(float));
    auto commands = CommandQueue::make(device)->makeCommandBuffer();
    auto encoder = commands->makeComputeCommandEncoder();
    encoder->setComputePipelineState(*kernel);
    encoder->setBuffer(buffer.get(), 0, 0);
    float scale = 3;
    encoder->setBytes(&scale, sizeof scale, 1);
    // Two groups of 64 cover all 128 values; value 127 becomes 127 * 3 = 381.
    encoder->dispatchThreadgroups(2);
    encoder->endEncoding();
    auto bytes = buffer->read(0, values.size() * sizeof(float));
    std::vector<float> out(values.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ(out[1], 3.0f);
    EXPECT_FLOAT_EQ(out[127], 381.0f);
}

TEST_F(GpuTest, BuffersRefuseWhatTheyCannotHold) {
    // A device limited to 1024-byte buffers: empty and oversized buffers are refused.
    auto small = Device::makeHeadless({.maxBufferLength = 1024});
    ASSERT_TRUE(small);
    EXPECT_FALSE(Buffer::make(small, 0));
    EXPECT_FALSE(Buffer::make(small, 1025));
    auto buffer = Buffer::make(small, 1024);
    ASSERT_TRUE(buffer);
    // The last bytes of the buffer are in range.
    const std::uint8_t bytes[16] = {1, 2, 3};
    // 1008 + 16 = 1024 ends exactly at the buffer's end; byte 2 of the read is the 3 that was
    // written.
    buffer->write(1008, bytes, 16);
    EXPECT_EQ(buffer->read(1008, 16)[2], std::byte{3});
}

TEST_F(GpuTest, ZeroSizedViewHasNoDrawable) {
    // A zero width alone leaves the view without drawable, pass or size.
    OffscreenSurfaceView view(device, 0, 10);
    EXPECT_EQ(view.currentDrawable(), nullptr);
    EXPECT_FALSE(view.currentRenderPassDescriptor());
    EXPECT_EQ(view.drawableSize().width, 0);
}

TEST_F(GpuTest, PointsTakeTheirSizeFromTheVertexFunctionAndShortBytesFillTheBlock) {
    RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("point_vertex");
    d.fragmentFunction = library->makeFunction("white_fragment");
    auto points = RenderPipelineState::make(device, d);
    // One point in the middle, 2 x 3 = 6 pixels wide.
    const float record[4] = {0.0f, 0.0f, 2.0f, 0.0f};
    auto buffer = Buffer::make(device, sizeof record);
    ASSERT_TRUE(buffer);
    buffer->write(0, record, sizeof record);

    OffscreenSurfaceView view(device, 16, 16);
    auto commands = CommandQueue::make(device)->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
    encoder->setRenderPipelineState(*points);
    // Storage binding 1 holds the Points array that point_vertex reads.
    encoder->setVertexBuffer(buffer.get(), 0, 1);
    // Four bytes for a 16-byte std140 block.
    const float scale = 3.0f;
    encoder->setVertexBytes(&scale, sizeof scale, 0);
    encoder->drawPrimitives(PrimitiveType::point, 0, 1);
    encoder->endEncoding();
    commands->commit();
    auto pixels = view.readPixels();
    // The point covers pixels 5..10 in each direction.
    EXPECT_EQ(pixel(pixels, 16, 5, 5)[0], 255);
    EXPECT_EQ(pixel(pixels, 16, 10, 10)[0], 255);
    EXPECT_EQ(pixel(pixels, 16, 4, 8)[0], 0);
    EXPECT_EQ(pixel(pixels, 16, 11, 8)[0], 0);
}

TEST_F(GpuTest, TextureRegionsUploadFromStridedRowsTopRowAtVZero) {
    auto texture = Texture::make(device, {PixelFormat::rgba8Unorm, 2, 2, 1});
    ASSERT_TRUE(texture);
    // Two rows 12 bytes apart: two pixels and four bytes of padding each.
    const std::uint8_t rows[24] = {10, 20, 30, 255, 40, 50, 60, 255, 99, 99, 99, 99,
                                   70, 80, 90, 255, 1, 2, 3, 255, 99, 99, 99, 99};
    // A stride of 12 is three pixels, so each row's four padding bytes are skipped.
    texture->replace({0, 0, 2, 2}, 0, rows, 12);
    EXPECT_EQ(texture->readPixels(), (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255,
                                                                70, 80, 90, 255, 1, 2, 3, 255}));
    // A one-pixel region at the far corner, from a one-pixel stride.
    texture->replace({1, 1, 1, 1}, 0, rows, 4);
    // Pixel (1, 1) of a 2-wide texture starts at (1 * 2 + 1) * 4 = 12 and now holds the first
    // source pixel, whose red is 10.
    EXPECT_EQ(texture->readPixels()[12], 10);

    // Sampled on screen: the first row is at the top.
    RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("sampled_vertex");
    d.fragmentFunction = library->makeFunction("sampled_fragment");
    auto sampled = RenderPipelineState::make(device, d);
    // A sampler from a default descriptor.
    auto sampler = Sampler::make(device, {});
    OffscreenSurfaceView view(device, 4, 4);
    auto commands = CommandQueue::make(device)->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
    encoder->setRenderPipelineState(*sampled);
    encoder->setFragmentTexture(texture.get(), 0);
    encoder->setFragmentSamplerState(sampler.get(), 0);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    auto pixels = view.readPixels();
    // Read back as BGRA, texel (10, 20, 30) shows as 30, 20, 10; the bottom view row shows the
    // second texture row.
    EXPECT_EQ(pixel(pixels, 4, 0, 0), (std::array<std::uint8_t, 4>{30, 20, 10, 255}));  // BGRA
    EXPECT_EQ(pixel(pixels, 4, 0, 3), (std::array<std::uint8_t, 4>{90, 80, 70, 255}));
}

using GpuDeathTest = GpuTest;

TEST_F(GpuDeathTest, GLCallsOffTheDeviceThreadAbortNamingTheCall) {
    // Re-executes the test binary for each death check rather than forking the current process;
    // this statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto buffer = Buffer::make(device, 16);
    ASSERT_TRUE(buffer);
    EXPECT_DEATH(
        {
            std::thread other([&] {
                const std::uint8_t bytes[4] = {};
                buffer->write(0, bytes, sizeof bytes);
            });
            other.join();
        },
        "Buffer::write: called off the thread that owns the GL device");
}

// Writing past what a buffer, a texture or the uniform ring holds is the
// caller's bug: it aborts naming the call, before any GL call is made.
TEST_F(GpuDeathTest, DataPastWhatItIsWrittenToAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto buffer = Buffer::make(device, 1024);
    auto texture = Texture::make(device, {PixelFormat::rgba8Unorm, 2, 2, 1});
    ASSERT_TRUE(buffer && texture);
    const std::uint8_t rows[24] = {};
    auto commands = CommandQueue::make(device)->makeCommandBuffer();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* line;
    };
    // Each case goes one step past a limit. In the 1024-byte buffer, 1020 + 16 = 1036 runs past
    // the end, offset 1025 is past it even with no bytes, and a storage offset of 1024 leaves no
    // bytes. For a 2-wide region, a stride of 4 holds one pixel and 10 is not whole pixels. Region
    // x 1 with width 2 overruns a 2-wide level, and level 1 does not exist in a one-level texture.
    const Case cases[] = {
        {"write past the end", [&] { buffer->write(1020, rows, 16); },
         "Buffer::write: range past the end of the buffer"},
        {"offset past the end", [&] { buffer->write(1025, rows, 0); },
         "Buffer::write: range past the end of the buffer"},
        {"read past the end", [&] { buffer->read(1020, 16); }, "Buffer::read: range past the end of the buffer"},
        {"more bytes than the ring",
         [&] {
             // The ring holds 4 MiB; no uniform block comes near that.
             const std::vector<std::byte> bytes((std::size_t{4} << 20) + 1);
             // 4 << 20 bytes is 4 MiB, so the extra byte crosses the ring's size.
             commands->makeComputeCommandEncoder()->setBytes(bytes.data(), bytes.size(), 0);
         },
         "UniformRing::bind: more bytes than the uniform ring holds"},
        {"stride shorter than the region", [&] { texture->replace({0, 0, 2, 2}, 0, rows, 4); },
         "Texture::replace: row stride not whole pixels or shorter than the region"},
        {"stride not whole pixels", [&] { texture->replace({0, 0, 2, 2}, 0, rows, 10); },
         "Texture::replace: row stride not whole pixels or shorter than the region"},
        {"region outside the level", [&] { texture->replace({1, 0, 2, 1}, 0, rows, 12); },
         "Texture::replace: region outside the mip level"},
        {"missing mip level", [&] { texture->replace(1, rows); }, "Texture::replace: no such mip level"},
        {"storage offset past the end",
         [&] { commands->makeComputeCommandEncoder()->setBuffer(buffer.get(), 1024, 0); },
         "ComputeCommandEncoder::setBuffer: offset past the end of the buffer"},
    };
    // Each case runs in its own death check, and its name is printed if the check fails.
    for (const Case& c : cases) {
        EXPECT_DEATH(c.call(), c.line) << c.name;
    }
}

TEST_F(GpuDeathTest, IndicesPastTheIndexBufferAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Room for three 32-bit indices; drawing four reads one past the end.
    auto indices = Buffer::make(device, 3 * sizeof(std::uint32_t));
    ASSERT_TRUE(indices);
    OffscreenSurfaceView view(device, 4, 4);
    auto commands = CommandQueue::make(device)->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
    auto state = pipeline("band_vertex");
    encoder->setRenderPipelineState(*state);
    EXPECT_DEATH(encoder->drawIndexedPrimitives(PrimitiveType::triangle, 3, *indices, 4),
                 "RenderCommandEncoder::drawIndexedPrimitives: indices past the end of the index buffer");
}

#ifndef NDEBUG
// Built only without NDEBUG, where a GL error aborts with a message containing "GL error".
TEST_F(GpuDeathTest, AGLErrorIsLoggedAndFatalInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            device->makeCurrent();
            // Binding a name that was never made is an invalid operation.
            glBindBuffer(GL_ARRAY_BUFFER, 987654);
        },
        "GL error");
}
#endif
