#include "ScreenshotSettings.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

namespace zelto {
namespace {

constexpr float minimumDistance = 1.0f;     // inside the globe there is no picture
constexpr float maximumDistance = 1000.0f;  // Earth radii
constexpr float maximumAzimuth = 1000.0f;   // radians either way; angles are not wrapped
constexpr float maximumElevation = 1.5707963267948966f;

// A pinned picture stays within the element sets' era, which the propagation
// and the ephemeris serve; far outside it a propagation takes seconds.
Date firstPinnedInstant() { return Date::fromUTC(1957, 1, 1); }
Date lastPinnedInstant() { return Date::fromUTC(2101, 1, 1) - 1; }

// A stored number, or a text that is one number (read without the locale).
std::optional<double> storedNumber(const platform::saver::Defaults& defaults, const std::string& key) {
    if (!defaults.hasStoredValue(key)) return std::nullopt;
    const auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        double parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return parsed;
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> inRange(std::optional<double> value, T low, T high, bool lowInclusive) {
    // Checked as the type the value is used as: 1.0000000001 is 1 as a float.
    if (!value || !(std::fabs(*value) <= static_cast<double>(std::numeric_limits<T>::max()))) return std::nullopt;
    const T converted = static_cast<T>(*value);
    if (converted > high || converted < low || (!lowInclusive && converted == low)) return std::nullopt;
    return converted;
}

} // namespace

ScreenshotSettings ScreenshotSettings::read(const platform::saver::Defaults* defaults) {
    ScreenshotSettings settings;
    if (!defaults || !defaults->boolForKey("screenshotMode")) return settings;
    settings.enabled = true;
    auto& p = settings.params;
    if (auto v = inRange(storedNumber(*defaults, "screenshotDist"), minimumDistance, maximumDistance, false))
        p.distance = *v;
    if (auto v = inRange(storedNumber(*defaults, "screenshotAz"), -maximumAzimuth, maximumAzimuth, true))
        p.azimuth = *v;
    if (auto v = inRange(storedNumber(*defaults, "screenshotEl"), -maximumElevation, maximumElevation, true))
        p.elevation = *v;
    if (auto v = inRange(storedNumber(*defaults, "screenshotTime"), firstPinnedInstant().unixTime(),
                         lastPinnedInstant().unixTime(), true))
        p.fixedTime = Date::fromUnix(*v);
    if (defaults->hasStoredValue("screenshotFollow")) p.followName = defaults->stringForKey("screenshotFollow");
    return settings;
}

std::string ScreenshotSettings::describe(Date date) {
    const Date::Components c = date.utcComponents();
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02d +0000", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute), static_cast<int>(std::floor(c.second)));
    return text;
}

} // namespace zelto
