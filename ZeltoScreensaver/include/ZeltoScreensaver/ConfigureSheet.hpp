#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The settings window's fixed parts: the stored keys, the speed choices and
// the window's size. The window itself is built and read by
// ZeltoScreenSaverView (configureSheet, configOK, configCancel).
namespace zelto::configuresheet {

inline constexpr std::string_view timeWarpKey = "TimeWarp";
inline constexpr std::string_view enabledGroupsKey = "EnabledGroups";
inline constexpr std::string_view debugKey = "zelto_debug_screensaver";

inline constexpr std::string_view title = "Zelto Settings";
inline constexpr double width = 340;
// Tag of the debug check box.
inline constexpr int debugCheckboxTag = 999;

struct SpeedChoice {
    std::string_view title;
    float speed;
};
inline constexpr std::array<SpeedChoice, 4> speedChoices{{
    {"1x (Real-time)", 1},
    {"10x", 10},
    {"100x", 100},
    {"1000x", 1000},
}};
// The choice shown when the current speed is none of them: "100x".
inline constexpr int fallbackSpeedIndex = 2;

// Check boxes run down two columns of this many rows.
constexpr std::size_t groupRows(std::size_t groups) { return (groups + 1) / 2; }
// Content height: 344 with eleven groups.
constexpr double height(std::size_t groups) { return static_cast<double>(groupRows(groups)) * 22 + 212; }

// The choice whose speed equals `speed` exactly, else the fallback.
int speedIndex(float speed);

} // namespace zelto::configuresheet
