#include "GpuFixture.hpp"

#include "ZeltoViz/SatelliteInstancePipeline.hpp"

using namespace testsupport;

namespace zelto::test {
namespace {

class SatelliteInstancePipelineTest : public GpuFixture {
protected:
    std::vector<std::uint8_t> draw(SatelliteInstancePipeline& pipeline, const FrameUniforms& uniforms) {
        return renderFrame(32, 32, [&](auto& encoder) { pipeline.encode(encoder, uniforms); });
    }
};

TEST_F(SatelliteInstancePipelineTest, DrawsRoundDotsWhereTheSatellitesAre) {
    SatelliteInstancePipeline pipeline(device, *library);
    // Eye on +Z at distance 5; a large red dot in the middle and a small
    // green one up and to the right.
    const auto uniforms = uniformsLookingFrom({0, 0, 5});
    pipeline.updateInstances(std::vector{makeInstance({0, 0, 2}, 0.8f, {1, 0, 0, 1}),
                                         makeInstance({0.9f, 0.9f, 1.5f}, 0.4f, {0, 1, 0, 1})});
    auto pixels = draw(pipeline, uniforms);
    EXPECT_EQ(pixelAt(pixels, 32, 16, 16), (std::array<int, 4>{0, 0, 255, 255}));
    // The dot is round: its bounding square's corner stays dark.
    auto corner = pixelAt(pixels, 32, 16 + 5, 16 - 5);
    EXPECT_EQ(corner[2], 0);
    // (0.9, 0.9) at depth 3.5 lands at about pixel (25.9, 6.1).
    auto green = pixelAt(pixels, 32, 25, 6);
    EXPECT_GT(green[1], 100);
    EXPECT_EQ(pixelAt(pixels, 32, 2, 30), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(SatelliteInstancePipelineTest, SatellitesHiddenByTheEarthAreNotDrawn) {
    SatelliteInstancePipeline pipeline(device, *library);
    const auto uniforms = uniformsLookingFrom({0, 0, 5});
    // Straight behind the Earth, and beside it where it stays in view.
    pipeline.updateInstances(std::vector{makeInstance({0, 0, -2}, 0.3f, {1, 1, 1, 1})});
    EXPECT_EQ(pixelAt(draw(pipeline, uniforms), 32, 16, 16)[0], 0);
    pipeline.updateInstances(std::vector{makeInstance({0, 0, 2}, 0.3f, {1, 1, 1, 1})});
    EXPECT_EQ(pixelAt(draw(pipeline, uniforms), 32, 16, 16)[0], 255);
}

TEST_F(SatelliteInstancePipelineTest, OwnAndExternalBuffersStayApart) {
    SatelliteInstancePipeline pipeline(device, *library);
    EXPECT_EQ(pipeline.instanceCount(), 0);
    pipeline.updateInstances(std::vector<SatelliteInstance>(10, makeInstance({0, 0, 2}, 0.1f, {1, 1, 1, 1})));
    EXPECT_EQ(pipeline.bufferCapacity(), 256);

    auto external = platform::gpu::Buffer::make(device, 4 * sizeof(SatelliteInstance));
    std::vector<SatelliteInstance> marked(4, makeInstance({9, 9, 9}, 1, {0, 0, 0, 0}));
    external->write(0, marked.data(), 4 * sizeof(SatelliteInstance));
    pipeline.setExternalBuffer(external, 4);
    EXPECT_EQ(pipeline.instanceBuffer(), external);
    EXPECT_EQ(pipeline.bufferCapacity(), 256);

    // Copying after an external buffer goes to the pipeline's own buffer.
    pipeline.updateInstances(std::vector<SatelliteInstance>(100, makeInstance({0, 0, 2}, 0.1f, {1, 1, 1, 1})));
    EXPECT_NE(pipeline.instanceBuffer(), external);
    EXPECT_EQ(readBack<SatelliteInstance>(*external, 4)[3].position, Float3(9, 9, 9));

    // A count beyond what a buffer holds draws nothing.
    pipeline.setExternalBuffer(external, 5);
    EXPECT_EQ(pipeline.instanceCount(), 0);
    // An empty list draws nothing.
    pipeline.updateInstances({});
    EXPECT_EQ(pixelAt(draw(pipeline, uniformsLookingFrom({0, 0, 5})), 32, 16, 16)[0], 0);
}

} // namespace
} // namespace zelto::test
