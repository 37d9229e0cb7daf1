/*
 * Checks that an asynchronous pixel readback of a 3×2 render target reports its size and, once
 * complete, gives the pixels top row first in BGRA order, the same bytes as the target's own
 * readPixels. The test fails when no headless device can be made.
 */
#include "Gpu/Device.hpp"
#include "Gpu/PixelReadback.hpp"
#include "Gpu/Texture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::gpu;

namespace {

TEST(PixelReadback, GivesThePictureTopRowFirstInBGRAOrderOnceTheGpuIsDone) {
    auto device = Device::makeHeadless();
    ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
    auto target = RenderTarget::make(device, 3, 2);
    ASSERT_TRUE(target);
    // Framebuffer rows run bottom to top: the first uploaded row is the
    // picture's bottom one. BGRA bytes.
    const std::vector<std::uint8_t> rows = {
        1, 2, 3, 4,    5, 6, 7, 8,    9, 10, 11, 12,   // bottom
        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, // top
    };
    target->colorTexture()->replace(0, rows.data());
    auto readback = PixelReadback::start(device, *target);
    ASSERT_TRUE(readback);
    EXPECT_EQ(readback->width(), 3);
    EXPECT_EQ(readback->height(), 2);
    // Polls up to 5000 times, 200 microseconds apart, so the GPU has about one second before the
    // assertion below fails.
    for (int i = 0; i < 5000 && !readback->isComplete(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(readback->isComplete());
    // The uploaded top row (13 to 24) comes first, so the readback reverses the framebuffer's
    // bottom-to-top row order.
    const std::vector<std::uint8_t> expected = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12};
    EXPECT_EQ(readback->pixels(), expected);
    EXPECT_EQ(readback->pixels(), target->readPixels());
}

} // namespace
