#include "ScreenshotSettings.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace zelto {
namespace {

constexpr double minimumDistance = 1.0;     // inside the globe there is no picture
constexpr double maximumDistance = 1000.0;  // Earth radii
constexpr double maximumAzimuth = 1000.0;   // radians either way; angles are not wrapped
constexpr double maximumElevation = 1.5707963267948966;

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

std::optional<double> inRange(std::optional<double> value, double low, double high, bool lowInclusive) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    if (*value > high || *value < low || (!lowInclusive && *value == low)) return std::nullopt;
    return value;
}

} // namespace

ScreenshotSettings ScreenshotSettings::read(const platform::saver::Defaults* defaults) {
    ScreenshotSettings settings;
    if (!defaults || !defaults->boolForKey("screenshotMode")) return settings;
    settings.enabled = true;
    auto& p = settings.params;
    if (auto v = inRange(storedNumber(*defaults, "screenshotDist"), minimumDistance, maximumDistance, false))
        p.distance = static_cast<float>(*v);
    if (auto v = inRange(storedNumber(*defaults, "screenshotAz"), -maximumAzimuth, maximumAzimuth, true))
        p.azimuth = static_cast<float>(*v);
    if (auto v = inRange(storedNumber(*defaults, "screenshotEl"), -maximumElevation, maximumElevation, true))
        p.elevation = static_cast<float>(*v);
    if (auto v = inRange(storedNumber(*defaults, "screenshotTime"), Date::distantPast().unixTime(),
                         Date::distantFuture().unixTime(), true))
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
