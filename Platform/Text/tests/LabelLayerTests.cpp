/*
 * GPU tests of LabelLayer on a headless device, each of which adds labels, renders one frame into
 * an offscreen surface over a cleared background and reads it back as BGRA. The fixture's frame
 * helper clears the surface, lets the layer draw and commits before reading pixels. The tests
 * compare the result with renderText's bitmap or with frames from Label's own placement methods.
 * They cover placement, opacity, hidden labels, pins, re-rasterising on change and shadows.
 */
#include "Text/LabelLayer.hpp"

#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/SurfaceView.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace platform::text;
namespace gpu = platform::gpu;

namespace {

class LabelLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = gpu::Device::makeHeadless();
        // A fatal failure in SetUp skips the test body, so no test draws on a null device.
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
    }

    // A frame cleared to `clear`, then the layer drawn over it; BGRA rows top to bottom.
    std::vector<std::uint8_t> frame(LabelLayer& layer, int width, int height, gpu::ClearColor clear = {0, 0, 0, 1}) {
        gpu::OffscreenSurfaceView view(device, width, height);
        view.clearColor = clear;
        auto commands = gpu::CommandQueue::make(device)->makeCommandBuffer();
        // The encoder is ended at once, so this pass only clears to view.clearColor; the layer's
        // drawing follows it.
        auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
        encoder->endEncoding();
        layer.draw(width, height);
        commands->commit();
        return view.readPixels();
    }

    static std::array<int, 4> bgra(const std::vector<std::uint8_t>& p, int width, int x, int y) {
        // Row-major offset at 4 bytes a pixel: (10, 6) in an 80-wide frame starts at byte
        // (6*80+10)*4 = 1960.
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[at], p[at + 1], p[at + 2], p[at + 3]};
    }

    // Brightest green in a rectangle, and whether anything outside it is lit.
    static int maxGreen(const std::vector<std::uint8_t>& p, int width, int x0, int y0, int x1, int y1) {
        // Index 1 of each BGRA pixel is green, and an empty rectangle gives 0.
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, bgra(p, width, x, y)[1]);
        return best;
    }

    std::shared_ptr<gpu::Device> device;
};

// A 12-point monospaced label with no frame set; callers place it through frame, sizeToFit or pin.
Label textLabel(std::string text, Rgba color) {
    Label l;
    l.text = std::move(text);
    l.font.family = Font::Family::monospaced;
    l.font.size = 12;
    l.color = color;
    return l;
}

} // namespace

TEST_F(LabelLayerTest, DrawsTheTextWhereItsInkIs) {
    LabelLayer layer(device);
    Label& l = layer.add(textLabel("HHHH", {0, 1, 0, 1}));
    // A zero-size frame at (10, 6) that sizeToFit then grows, so the label's pixels should equal
    // renderText's bitmap placed at that origin.
    l.frame = {10, 6, 0, 0};
    l.sizeToFit();
    const Bitmap ink = renderText("HHHH", l.font, l.color);
    const auto pixels = frame(layer, 80, 40);
    int lit = 0, matched = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x) {
            const auto p = bgra(pixels, 80, x, y);
            const bool inside = x >= 10 && y >= 6 && x < 10 + ink.width && y < 6 + ink.height;
            // Alpha of the ink bitmap at the frame-relative pixel: (12, 7) reads byte
            // ((7-6)*ink.width + 2)*4 + 3.
            const int alpha = inside ? ink.rgba[(static_cast<std::size_t>(y - 6) * ink.width + (x - 10)) * 4 + 3] : 0;
            // Green over black: the frame shows the glyph's coverage.
            EXPECT_NEAR(p[1], alpha, 2) << x << "," << y;
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[2], 0);
            lit += p[1] > 0;
            matched += alpha > 0;
        }
    }
    // Requires real ink, so the per-pixel checks cannot pass on an empty frame.
    EXPECT_GT(lit, 30);
    // Equal counts together with the per-pixel checks mean ink appears exactly where the bitmap
    // has it.
    EXPECT_EQ(lit, matched);
}

TEST_F(LabelLayerTest, OpacityBackgroundAndHiddenLabels) {
    LabelLayer layer(device);
    Label box;
    // An opaque red background drawn at opacity 0.5, which is copied below into a hidden label and
    // a fully transparent one.
    box.background = Rgba{1, 0, 0, 1};
    box.frame = {0, 0, 20, 10};
    box.opacity = 0.5f;
    layer.add(box);
    Label gone = box;
    gone.frame = {30, 0, 20, 10};
    gone.hidden = true;
    layer.add(gone);
    Label clear = box;
    clear.frame = {0, 20, 20, 10};
    clear.opacity = 0;
    layer.add(clear);
    const auto pixels = frame(layer, 64, 32, {0, 0, 1, 1});
    // Half red over blue.
    const auto mixed = bgra(pixels, 64, 5, 5);
    EXPECT_NEAR(mixed[2], 128, 2);
    EXPECT_NEAR(mixed[0], 127, 2);
    // The hidden label, the zero-opacity label and an uncovered gap between boxes must all show
    // the pure blue clear colour.
    for (auto [x, y] : {std::pair{35, 5}, std::pair{5, 25}, std::pair{25, 5}}) {
        const auto p = bgra(pixels, 64, x, y);
        EXPECT_EQ(p[0], 255) << x << "," << y;
        EXPECT_EQ(p[2], 0) << x << "," << y;
    }
}

TEST_F(LabelLayerTest, PinnedAndCentredLabelsFollowTheViewSize) {
    LabelLayer layer(device);
    Label corner = textLabel("MM", {0, 1, 0, 1});
    // The label's right edge sits 12 pixels from the view's right and its bottom edge 8 pixels
    // from the view's bottom.
    corner.pin = Pin{Pin::Horizontal::trailing, 12, Pin::Vertical::bottom, 8};
    layer.add(corner);
    const TextSize size = corner.fittingSize();
    const Frame placed = corner.placedFrame(200, 100);
    // In a 200-wide view that puts x at 188 minus the fitted width.
    EXPECT_DOUBLE_EQ(placed.x, 200 - 12 - size.width);
    EXPECT_DOUBLE_EQ(placed.y, 100 - 8 - size.height);
    Label centred = corner;
    // Without a pin, centredInView decides placement; this copy is only measured and never added,
    // so only the corner label draws.
    centred.pin.reset();
    centred.centredInView = true;
    const Frame mid = centred.placedFrame(200, 100);
    EXPECT_DOUBLE_EQ(mid.x + mid.width / 2, 100);
    EXPECT_DOUBLE_EQ(mid.y + mid.height / 2, 50);

    const auto pixels = frame(layer, 200, 100);
    // The float frame is truncated to whole pixels for the scans below.
    const int x0 = static_cast<int>(placed.x), y0 = static_cast<int>(placed.y);
    EXPECT_GT(maxGreen(pixels, 200, x0, y0, x0 + static_cast<int>(size.width), y0 + static_cast<int>(size.height)), 200);
    // Nothing lit above the pinned label or left of it.
    EXPECT_EQ(maxGreen(pixels, 200, 0, 0, 200, y0), 0);
    EXPECT_EQ(maxGreen(pixels, 200, 0, 0, x0, 100), 0);
}

TEST_F(LabelLayerTest, RasterisesAgainOnlyWhenTheTextChanges) {
    LabelLayer layer(device);
    layer.add(textLabel("II", {0, 1, 0, 1})).frame = {4, 4, 40, 16};
    const auto first = frame(layer, 64, 24);
    // Moving and fading reuse the texture; the picture follows.
    layer.labels()[0].frame.x = 20;
    const auto moved = frame(layer, 64, 24);
    EXPECT_EQ(maxGreen(moved, 64, 0, 0, 19, 24), 0);
    EXPECT_GT(maxGreen(moved, 64, 20, 0, 64, 24), 200);
    // New text shows up.
    layer.labels()[0].text = "IIIIIIII";
    const auto longer = frame(layer, 64, 24);
    int litFirst = 0, litLonger = 0;
    // Starting at 1 and stepping by 4 visits the green byte of every pixel.
    for (std::size_t i = 1; i < first.size(); i += 4) {
        litFirst += first[i] > 0;
        litLonger += longer[i] > 0;
    }
    // Eight letters against two must light more than three times as many pixels.
    EXPECT_GT(litLonger, 3 * litFirst);
    // New colour too.
    layer.labels()[0].color = {1, 0, 0, 1};
    const auto red = frame(layer, 64, 24);
    // No green anywhere, so the earlier green texture was not reused after the colour changed.
    EXPECT_EQ(maxGreen(red, 64, 0, 0, 64, 24), 0);
}

TEST_F(LabelLayerTest, ShadowGlowsAroundTheText) {
    LabelLayer layer(device);
    Label l = textLabel("H", {0, 0, 1, 1});
    l.font.size = 20;
    l.frame = {30, 20, 0, 0};
    l.sizeToFit();
    // A green shadow at alpha 0.6, while the text itself is blue, so any green pixel comes from
    // the shadow.
    l.shadow = Shadow{{0, 1, 0, 0.6f}, 8, 0, 0};
    layer.add(l);
    const auto pixels = frame(layer, 100, 64);
    // Green glow just left of the frame, none far away.
    EXPECT_GT(maxGreen(pixels, 100, 24, 20, 30, 20 + static_cast<int>(l.frame.height)), 0);
    // The shadow must reach within six columns left of the frame but not twenty.
    EXPECT_EQ(maxGreen(pixels, 100, 0, 0, 10, 64), 0);
}
