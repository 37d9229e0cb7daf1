/*
 * Maps each screensaver preset to its lowercase text name and back. fromRawValue tries the four
 * presets in turn and returns nullopt when none matches exactly, since the comparison is
 * case-sensitive. A value outside the enumeration is written as "geo".
 */
#include "ZeltoScreensaver/ScreensaverPreset.hpp"

namespace zelto::ScreensaverPresets {

std::string_view rawValue(ScreensaverPreset preset) {
    switch (preset) {
    case ScreensaverPreset::leo: return "leo";
    case ScreensaverPreset::geo: return "geo";
    case ScreensaverPreset::polar: return "polar";
    case ScreensaverPreset::follow: return "follow";
    }
    return "geo";
}

std::optional<ScreensaverPreset> fromRawValue(std::string_view text) {
    for (ScreensaverPreset p : {ScreensaverPreset::leo, ScreensaverPreset::geo, ScreensaverPreset::polar,
                                ScreensaverPreset::follow}) {
        if (rawValue(p) == text) return p;
    }
    return std::nullopt;
}

} // namespace zelto::ScreensaverPresets
