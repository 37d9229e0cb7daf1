#pragma once

#include "Text/Text.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::text::detail {

// One rasterised glyph: coverage rows top to bottom, placed relative to the
// pen position on the baseline.
struct Glyph {
    int width = 0, rows = 0;
    int left = 0, top = 0; // left bearing; rows above the baseline
    int advance = 0;       // pixels to the next pen position
    std::vector<std::uint8_t> coverage;
};

// Font metrics in whole pixels.
struct Metrics {
    int ascender = 0;
    int lineHeight = 0;
};

// A face at one size. Its glyphs are rendered once and kept.
class SizedFace {
public:
    virtual ~SizedFace() = default;
    virtual Metrics metrics() const = 0;
    virtual const Glyph& glyph(char32_t codepoint) = 0;
};

// Runs `use` with the face for the font while holding the cache's lock, or
// returns false when no face could be loaded. FreeType faces are not thread
// safe, so every use goes through here.
template <typename Use>
bool withFace(const Font& font, Use&& use);

// The implementation behind withFace.
bool withFaceImpl(const Font& font, void (*call)(SizedFace&, void*), void* context);

template <typename Use>
bool withFace(const Font& font, Use&& use) {
    return withFaceImpl(font, [](SizedFace& face, void* context) { (*static_cast<Use*>(context))(face); }, &use);
}

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string decodeUtf8(const std::string& utf8);

} // namespace platform::text::detail
