/*
 * Reads the screenshot-mode keys from a defaults store into a ScreenshotSettings, and formats
 * dates and a help text for them. read checks the switch first. It then passes each numeric key
 * through storedNumber, which accepts a number or a text holding exactly one number, and then
 * through inRange, which converts it to the field's type and refuses it outside that field's
 * bounds. A refused or absent key leaves the params' default in place. help prints the same
 * constants, through asRead, so the limits it shows are the ones read enforces.
 */
#include "ScreenshotSettings.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {
namespace {

// The lower distance bound is exclusive in read: 1.0 itself is refused, while 1.5 is kept.
constexpr float minimumDistance = 1.0f;     // inside the globe there is no picture
constexpr float maximumDistance = 1000.0f;  // Earth radii
constexpr float maximumAzimuth = 1000.0f;   // radians either way; angles are not wrapped
// Elevation is bounded on both sides by this one constant, -maximumElevation to maximumElevation,
// with both ends accepted.
constexpr float maximumElevation = 1.5707963267948966f;

// A pinned picture stays within the element sets' era, which the propagation
// and the ephemeris serve; far outside it a propagation takes seconds.
Date firstPinnedInstant() { return Date::fromUTC(1957, 1, 1); }
// Just before 2101-01-01, so the last accepted instant still lies in 2100; read accepts both ends
// of this span.
Date lastPinnedInstant() { return Date::fromUTC(2101, 1, 1) - 1; }

// A stored number, or a text that is one number (read without the locale).
std::optional<double> storedNumber(const platform::saver::Defaults& defaults, const std::string& key) {
    // An absent key yields no value, so the caller keeps the field's default.
    if (!defaults.hasStoredValue(key)) return std::nullopt;
    const auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        double parsed = 0;
        // from_chars ignores the locale and skips no leading blanks, so "1.5" parses, " 1.5"
        // fails, and "1.5x" stops early and fails the end check below.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return parsed;
    }
    return std::nullopt;
}

// A bound as the reader takes it: the shortest text that reads back as the
// same float ("1.5707964": "1.5708" is above it, and refused).
std::string asRead(float bound) {
    // 32 bytes holds any float's shortest text; if to_chars still reported an error, the result
    // would be the empty string rather than unwritten bytes.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, bound);
    return std::string(text, error == std::errc() ? end : text);
}

// Keeps a parsed double only if it fits T and lies within low to high, with low excluded when
// lowInclusive is false. Example: 1.0 as a distance, low 1.0f exclusive, is refused; 2.5 becomes
// 2.5f and is kept.
template <typename T>
std::optional<T> inRange(std::optional<double> value, T low, T high, bool lowInclusive) {
    // Checked as the type the value is used as: 1.0000000001 is 1 as a float.
    if (!value || !(std::fabs(*value) <= static_cast<double>(std::numeric_limits<T>::max()))) return std::nullopt;
    // The magnitude test above keeps this cast within T's range, and it also refuses NaN, since
    // any comparison with NaN is false, and both infinities.
    const T converted = static_cast<T>(*value);
    // Compared after conversion: "1.5708" is still above maximumElevation as a float and is
    // refused.
    if (converted > high || converted < low || (!lowInclusive && converted == low)) return std::nullopt;
    return converted;
}

} // namespace

ScreenshotSettings ScreenshotSettings::read(const platform::saver::Defaults* defaults) {
    ScreenshotSettings settings;
    // A null store or a switch that is off returns default settings with enabled false, and no
    // other key is read.
    if (!defaults || !defaults->boolForKey("screenshotMode")) return settings;
    settings.enabled = true;
    auto& p = settings.params;
    // Only distance excludes its low bound; azimuth, elevation and time accept both ends.
    if (auto v = inRange(storedNumber(*defaults, "screenshotDist"), minimumDistance, maximumDistance, false))
        p.distance = *v;
    if (auto v = inRange(storedNumber(*defaults, "screenshotAz"), -maximumAzimuth, maximumAzimuth, true))
        p.azimuth = *v;
    if (auto v = inRange(storedNumber(*defaults, "screenshotEl"), -maximumElevation, maximumElevation, true))
        p.elevation = *v;
    // T is deduced from unixTime()'s type here, so the stored seconds are checked in that type
    // before Date::fromUnix rebuilds the instant.
    if (auto v = inRange(storedNumber(*defaults, "screenshotTime"), firstPinnedInstant().unixTime(),
                         lastPinnedInstant().unixTime(), true))
        p.fixedTime = Date::fromUnix(*v);
    // Taken only when stored, so an absent key keeps the params' own followName; the text is not
    // checked.
    if (defaults->hasStoredValue("screenshotFollow")) p.followName = defaults->stringForKey("screenshotFollow");
    return settings;
}

// Formats in UTC with the seconds floored, so 59.9 s prints as 59, and the offset is always
// written as +0000.
std::string ScreenshotSettings::describe(Date date) {
    const Date::Components c = date.utcComponents();
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02d +0000", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute), static_cast<int>(std::floor(c.second)));
    return text;
}

std::string ScreenshotSettings::help(const std::string& indent) {
    // The defaults shown come from a default-constructed ScreenshotParams and default options, so
    // the text follows them rather than restating them.
    const ScreensaverViewModel::ScreenshotParams standard;
    const std::string marker = ScreensaverViewModelOptions{}.readyMarkerPath.string();
    // "1957-01-01 00:00:00", the zone said once in the line.
    const auto inUTC = [](Date date) { return describe(date).substr(0, 19); };
    const Date first = firstPinnedInstant(), last = lastPinnedInstant();
    const std::string more = indent + "    ";
    // Text longer than 2048 bytes is cut off by snprintf rather than overrun.
    char text[2048];
    // Arguments follow the placeholders in order; each key's line starts with indent, and each
    // continuation line with more, four spaces deeper.
    std::snprintf(
        text, sizeof text,
        "%sscreenshotMode: true makes a still picture for outside tools: no overlays, camera and clock\n"
        "%sas below, %s written once it stands; the keys below count only then\n"
        "%sscreenshotDist: the camera's distance from the Earth's centre in Earth radii,\n"
        "%sabove %s, up to %s (default %g)\n"
        "%sscreenshotAz: the camera's angle around the Earth's axis in radians, %s to %s (default %g)\n"
        "%sscreenshotEl: the camera's angle above the equator in radians, %s to %s (default %g)\n"
        "%sscreenshotTime: the instant shown, the clock stopped there, in seconds since 1970-01-01 UTC,\n"
        "%s%.0f (%s) to %.0f (%s) (default: now, running)\n"
        "%sscreenshotFollow: a part of a satellite's name, any case; the first that holds it is logged\n"
        "%sA number may be stored as a text holding one; one out of its range keeps the default.\n",
        indent.c_str(), more.c_str(), marker.c_str(), indent.c_str(), more.c_str(), asRead(minimumDistance).c_str(),
        asRead(maximumDistance).c_str(), standard.distance, indent.c_str(), asRead(-maximumAzimuth).c_str(),
        asRead(maximumAzimuth).c_str(), standard.azimuth, indent.c_str(), asRead(-maximumElevation).c_str(),
        asRead(maximumElevation).c_str(), standard.elevation, indent.c_str(), more.c_str(), first.unixTime(),
        inUTC(first).c_str(), last.unixTime(), inUTC(last).c_str(), indent.c_str(), indent.c_str());
    return text;
}

} // namespace zelto
