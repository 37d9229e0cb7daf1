/*
 * CPU tests of measureText and renderText. They check that the bitmap matches the measured size
 * and stores colour as straight alpha. They also check how width follows text, size, weight and
 * monospacing, and how newlines and alignment place lines. Empty, malformed, oversized and
 * undrawable inputs must give defined results, and output must not depend on the process locale. A
 * default Font is the proportional system font, and mono() builds the monospaced one.
 */
#include "Text/Text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

using namespace platform::text;

namespace {

int inkPixels(const Bitmap& b) {
    int ink = 0;
    // Starts at 3 and steps by 4 to read only alpha bytes.
    for (std::size_t i = 3; i < b.rgba.size(); i += 4) ink += b.rgba[i] > 0 ? 1 : 0;
    return ink;
}

Font mono(float size = 12) {
    Font f;
    f.family = Font::Family::monospaced;
    f.size = size;
    return f;
}

} // namespace

TEST(TextRender, DrawsInkInTheColourWithTheMeasuredSize) {
    const Font font;
    // Colour (1, 0.5, 0, 0.5) must come out as bytes 255, 128, 0 on every pixel, with alpha at
    // most lround(255*0.5) = 128.
    const Bitmap b = renderText("Zelto 1843 sats", font, {1, 0.5f, 0, 0.5f});
    const TextSize size = measureText("Zelto 1843 sats", font);
    ASSERT_GT(b.width, 0);
    ASSERT_GT(b.height, 0);
    // Exact equality holds because widths are sums of whole-pixel advances and heights whole
    // multiples of the line height.
    EXPECT_EQ(b.width, static_cast<int>(size.width));
    EXPECT_EQ(b.height, static_cast<int>(size.height));
    EXPECT_EQ(b.rgba.size(), static_cast<std::size_t>(b.width) * b.height * 4);
    EXPECT_GT(inkPixels(b), 20);
    // Straight alpha: full colour everywhere, coverage times the colour's alpha.
    int maxAlpha = 0;
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        EXPECT_EQ(b.rgba[i], 255);
        EXPECT_EQ(b.rgba[i + 1], 128);
        EXPECT_EQ(b.rgba[i + 2], 0);
        maxAlpha = std::max<int>(maxAlpha, b.rgba[i + 3]);
    }
    EXPECT_LE(maxAlpha, 128);
    // Glyph interiors reach near full coverage, so the peak alpha lands close to the 128 ceiling.
    EXPECT_GE(maxAlpha, 120);
    // A 13-point system font: a line a little taller than the size.
    EXPECT_GE(size.height, 13);
    EXPECT_LE(size.height, 20);
}

TEST(TextRender, WidthGrowsWithTheTextAndSize) {
    const Font font;
    EXPECT_LT(measureText("ab", font).width, measureText("abcd", font).width);
    EXPECT_LT(measureText("abcd", font).width, measureText("abcdefgh", font).width);
    Font big = font;
    big.size = 28;
    // A size more than twice the 13 the first test assumes, with 1.8 leaving room for rounding of
    // each advance.
    EXPECT_GT(measureText("abcd", big).width, measureText("abcd", font).width * 1.8);
    // Bold is wider than regular in DejaVu Sans.
    Font bold = font;
    bold.weight = Font::Weight::bold;
    EXPECT_GT(measureText("Satellites overhead", bold).width, measureText("Satellites overhead", font).width);
}

TEST(TextRender, MonospacedCharactersShareOneWidth) {
    const double one = measureText("i", mono()).width;
    ASSERT_GT(one, 0);
    // Each string has ten decoded characters, including multi-byte ones in the last, so in a
    // monospaced face each must be ten single widths.
    for (const char* text : {"iiiiiiiiii", "WWWWWWWWWW", "1234567890", "il.,;:|!'`", "Tnow ·°─—x"}) {
        EXPECT_DOUBLE_EQ(measureText(text, mono()).width, 10 * one) << text;
    }
    // The system font is proportional.
    EXPECT_GT(measureText("WWWW", Font{}).width, measureText("iiii", Font{}).width);
}

TEST(TextRender, NewlinesAddLinesOfOneHeight) {
    const TextSize one = measureText("FPS: 60", mono());
    const TextSize two = measureText("FPS: 60\nsats: 1843", mono());
    const TextSize three = measureText("a\n\nb", mono());
    // The empty middle line of "a\n\nb" still adds a full line.
    EXPECT_DOUBLE_EQ(two.height, 2 * one.height);
    EXPECT_DOUBLE_EQ(three.height, 3 * one.height);
    // A multi-line width is that of its widest line.
    EXPECT_DOUBLE_EQ(two.width, measureText("sats: 1843", mono()).width);
    const Bitmap b = renderText("FPS: 60\nsats: 1843", mono(), {});
    EXPECT_EQ(b.height, static_cast<int>(two.height));
    // Ink in both halves.
    int top = 0, bottom = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            // Inked pixels are split between the halves at b.height / 2, the boundary between the
            // two lines.
            if (b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4 + 3] == 0) continue;
            (y < b.height / 2 ? top : bottom) += 1;
        }
    }
    EXPECT_GT(top, 10);
    EXPECT_GT(bottom, 10);
}

TEST(TextRender, AlignmentMovesShortLines) {
    // Leftmost inked column of the second (short) line.
    auto firstInk = [](const Bitmap& b) {
        // Scans columns left to right over the lower half only, so the long first line is ignored;
        // -1 means no ink was found.
        for (int x = 0; x < b.width; ++x) {
            for (int y = b.height / 2; y < b.height; ++y) {
                if (b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4 + 3] > 0) return x;
            }
        }
        return -1;
    };
    // Monospaced, so the single W moves right by 3.5 advances when centred and by 7 when
    // right-aligned.
    const std::string text = "WWWWWWWW\nW";
    const int left = firstInk(renderText(text, mono(), {}, Alignment::left));
    const int centre = firstInk(renderText(text, mono(), {}, Alignment::center));
    const int right = firstInk(renderText(text, mono(), {}, Alignment::right));
    EXPECT_LT(left, 3);
    // More than 10 pixels of shift is well within 3.5 advances at 12 points.
    EXPECT_GT(centre, left + 10);
    EXPECT_GT(right, centre + 10);
}

TEST(TextRender, EdgeInputs) {
    EXPECT_EQ(renderText("", Font{}, {}).width, 0);
    EXPECT_EQ(measureText("", Font{}).width, 0);
    // Malformed UTF-8 and characters the font lacks still lay out.
    EXPECT_GT(measureText("a\xff\xc3(b", Font{}).width, measureText("ab", Font{}).width);
    EXPECT_GT(renderText("\xe2\x82", Font{}, {}).width, 0);
    // A text taller than any texture is cut, not allocated in full.
    const Bitmap tall = renderText(std::string(5000, '\n') + "x", Font{}, {});
    EXPECT_EQ(tall.height, 16384);
    EXPECT_EQ(tall.rgba.size(), static_cast<std::size_t>(tall.width) * tall.height * 4);
    // Sizes that cannot be drawn give nothing rather than a failure.
    for (float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Font f;
        f.size = size;
        EXPECT_EQ(renderText("x", f, {}).width, 0) << size;
        EXPECT_EQ(measureText("x", f).height, 0) << size;
    }
}

TEST(TextRender, MediumWeightUsesTheNearestFace) {
    // DejaVu has Book and Bold: medium falls to one of them, semibold too.
    Font regular = mono(), medium = mono(), bold = mono();
    medium.weight = Font::Weight::medium;
    bold.weight = Font::Weight::bold;
    const Bitmap r = renderText("Corvane-7", regular, {}), m = renderText("Corvane-7", medium, {}),
                 b = renderText("Corvane-7", bold, {});
    // Medium must equal one of the two faces pixel for pixel, while regular and bold must differ.
    EXPECT_TRUE(m.rgba == r.rgba || m.rgba == b.rgba);
    EXPECT_NE(r.rgba, b.rgba);
}

TEST(TextRender, IgnoresTheProcessLocale) {
    const Bitmap before = renderText("3.14 km/s", Font{}, {});
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    const Bitmap after = renderText("3.14 km/s", Font{}, {});
    std::setlocale(LC_ALL, saved.c_str());
    // The locale is restored before comparing, so a failing check does not leave it changed for
    // later tests.
    EXPECT_EQ(before.rgba, after.rgba);
}
