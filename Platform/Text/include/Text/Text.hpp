#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::text {

// A font by role: the system font is DejaVu Sans, the monospaced one DejaVu
// Sans Mono. Sizes are in points; one point is one pixel at scale 1.
struct Font {
    enum class Family { system, monospaced } family = Family::system;
    float size = 13;
    // DejaVu ships Book and Bold only: fontconfig picks the nearest face, so
    // medium draws as Book and semibold as Bold.
    enum class Weight { regular, medium, semibold, bold } weight = Weight::regular;

    friend bool operator==(const Font&, const Font&) = default;
};

// A colour with straight (not premultiplied) alpha, components 0..1.
struct Rgba {
    float r = 1, g = 1, b = 1, a = 1;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Alignment { left, center, right };

// Straight-alpha RGBA pixels, rows top to bottom.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct TextSize {
    double width = 0, height = 0;
};

// Whether fontconfig finds a face for the font that FreeType can load.
bool isFontAvailable(const Font& font);

// Size of a text as it is drawn: the widest line's advance and one line
// height per line ('\n' separates lines).
TextSize measureText(const std::string& utf8, const Font& font);

// The text drawn in the colour, lines aligned within the widest one. The
// bitmap has the measured size rounded up; an empty text gives an empty bitmap.
Bitmap renderText(const std::string& utf8, const Font& font, Rgba color, Alignment alignment = Alignment::left);

} // namespace platform::text
