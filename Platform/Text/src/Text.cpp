/*
 * Lays out and rasterises UTF-8 text with a sized font face. The text is decoded and split at each
 * newline, with carriage returns dropped, and each line's width is the sum of its glyphs'
 * advances. measureText reports the widest line and the line height times the line count.
 * renderText builds a coverage grid of that size, capped at kMaxBitmapSide per side, and stamps
 * each glyph at its line's pen and baseline before turning the grid into one-colour straight-alpha
 * RGBA. Both do their face work inside detail::withFace's callback, so when that callback does not
 * run they return their default, empty result.
 */
#include "Text/Text.hpp"

#include "FontCache.hpp"

#include <algorithm>
#include <cmath>

namespace platform::text {

namespace {

// Cap on each side of a rendered bitmap; TextTests expects a text of 5001 lines to come out
// exactly this tall.
constexpr int kMaxBitmapSide = 16384;

// Always yields at least one line, and a trailing newline adds a final empty line that still
// counts toward height. Because every '\r' is discarded, "\r\n" splits like "\n" and a lone '\r'
// is simply removed.
std::vector<std::u32string> splitLines(const std::string& utf8) {
    std::vector<std::u32string> lines(1);
    for (char32_t c : detail::decodeUtf8(utf8)) {
        if (c == U'\n') {
            lines.emplace_back();
        } else if (c != U'\r') {
            lines.back().push_back(c);
        }
    }
    return lines;
}

// A plain sum of advances with no kerning, so it matches exactly how far renderText moves the pen;
// four glyphs of advance 7 give 28.
int lineAdvance(detail::SizedFace& face, const std::u32string& line) {
    int width = 0;
    for (char32_t c : line) width += face.glyph(c).advance;
    return width;
}

std::uint8_t toByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

} // namespace

// Availability is whatever withFace reports when handed a callback that does nothing.
bool isFontAvailable(const Font& font) {
    return detail::withFace(font, [](detail::SizedFace&) {});
}

TextSize measureText(const std::string& utf8, const Font& font) {
    // Empty text measures zero without looking up the font.
    if (utf8.empty()) return {};
    TextSize size;
    const auto lines = splitLines(utf8);
    detail::withFace(font, [&](detail::SizedFace& face) {
        int widest = 0;
        for (const auto& line : lines) widest = std::max(widest, lineAdvance(face, line));
        size.width = widest;
        // Three lines of lineHeight 15 give 45, whatever the lines hold, so "a\n\nb" is three
        // lines tall.
        size.height = static_cast<double>(face.metrics().lineHeight) * static_cast<double>(lines.size());
    });
    return size;
}

Bitmap renderText(const std::string& utf8, const Font& font, Rgba color, Alignment alignment) {
    Bitmap bitmap;
    if (utf8.empty()) return bitmap;
    const auto lines = splitLines(utf8);
    detail::withFace(font, [&](detail::SizedFace& face) {
        const detail::Metrics metrics = face.metrics();
        std::vector<int> widths;
        int widest = 0;
        for (const auto& line : lines) {
            widths.push_back(lineAdvance(face, line));
            widest = std::max(widest, widths.back());
        }
        // Larger than any texture can be: cut to that size.
        const int width = std::min(widest, kMaxBitmapSide);
        // Multiplied in size_t so that a huge line count cannot overflow int before the cap is
        // applied.
        const int height = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(metrics.lineHeight) * lines.size(), kMaxBitmapSide));
        // Text made only of newlines has width 0 and leaves the bitmap empty.
        if (width <= 0 || height <= 0) return;
        std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * height, 0);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            int pen = 0;
            // Offsets use the capped width, so a line wider than the cap gets a negative pen and
            // its leftmost pixels are clipped; with width 80 and a 20-wide line, centre gives 30
            // and right gives 60.
            if (alignment == Alignment::center) pen = (width - widths[l]) / 2;
            if (alignment == Alignment::right) pen = width - widths[l];
            // Lines are laid top to bottom, so once one starts below the capped height every later
            // line would too.
            const long long top = static_cast<long long>(l) * metrics.lineHeight;
            if (top >= height) break;
            // g.top is the glyph's first row measured upward from the baseline: with ascender 11
            // and g.top 9 on the first line, the glyph's row 0 lands at y = 2.
            const int baseline = static_cast<int>(top) + metrics.ascender;
            for (char32_t c : lines[l]) {
                const detail::Glyph& g = face.glyph(c);
                for (int row = 0; row < g.rows; ++row) {
                    const int y = baseline - g.top + row;
                    // Rows and columns outside the grid are skipped one pixel at a time, which is
                    // what clips capped or offset text.
                    if (y < 0 || y >= height) continue;
                    for (int col = 0; col < g.width; ++col) {
                        const int x = pen + g.left + col;
                        if (x < 0 || x >= width) continue;
                        std::uint8_t& dst = coverage[static_cast<std::size_t>(y) * width + x];
                        // Taking the maximum rather than the sum keeps overlapping glyph edges
                        // from exceeding full coverage.
                        dst = std::max(dst, g.coverage[static_cast<std::size_t>(row) * g.width + col]);
                    }
                }
                pen += g.advance;
            }
        }
        bitmap.width = width;
        bitmap.height = height;
        bitmap.rgba.resize(coverage.size() * 4);
        const std::uint8_t r = toByte(color.r), g = toByte(color.g), b = toByte(color.b);
        // A non-finite alpha counts as 0, and any alpha is clamped to 0..1.
        const float a = std::clamp(std::isfinite(color.a) ? color.a : 0.0f, 0.0f, 1.0f);
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            bitmap.rgba[i * 4 + 0] = r;
            bitmap.rgba[i * 4 + 1] = g;
            bitmap.rgba[i * 4 + 2] = b;
            // Only alpha varies: colour bytes are full on every pixel, so coverage 255 at alpha
            // 0.5 gives lround(127.5) = 128.
            bitmap.rgba[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(coverage[i] * a));
        }
    });
    return bitmap;
}

} // namespace platform::text
