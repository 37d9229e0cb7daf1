#pragma once

#include <optional>
#include <string_view>

namespace zelto {

// The camera presets of the screen saver's view cycle.
enum class ScreensaverPreset { leo, geo, polar, follow };

namespace ScreensaverPresets {

// "leo", "geo", "polar", "follow".
std::string_view rawValue(ScreensaverPreset preset);
// None for any other text.
std::optional<ScreensaverPreset> fromRawValue(std::string_view text);

} // namespace ScreensaverPresets

} // namespace zelto
