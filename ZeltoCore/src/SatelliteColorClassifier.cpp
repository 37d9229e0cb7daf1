/*
 * Picks a display colour and a dot size for a satellite from its name, NORAD ID and mean motion,
 * looking keys up in a classification config. Colour rules run in a fixed priority order: the
 * corvane check, then the "geo" mean-motion range (split into Chinese, Russian or plain geo), then
 * Starlink with per-shell colours, then the name rules in laterColorKey. A colour key missing from
 * the config falls back to the "other" colour, or to a built-in grey when "other" is missing too.
 * Size rules pick one or two keys, looked up in the config's sizes, then in the compiled defaults,
 * then replaced by a constant. The overloads without a config use the shared classification.
 */
#include "ZeltoCore/SatelliteColorClassifier.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TextCase.hpp"

#include "NameRules.hpp"

namespace zelto::SatelliteColorClassifier {
namespace {

using namerules::beginsWithAny;
using namerules::containsAny;

// An absent key counts as out of range, so a config without a "geo" entry never sends a satellite
// down the geostationary branch.
bool inRange(const SatelliteClassificationConfig& config, std::string_view key, double meanMotion) {
    const auto it = config.orbitalRanges.find(key);
    return it != config.orbitalRanges.end() && it->second.contains(meanMotion);
}

// The key of the first colour rule after the operator, geostationary and
// Starlink rules; empty when none matches.
std::string_view laterColorKey(std::string_view upper) {
    // The order settles overlaps: a name that matches more than one rule takes the key of the
    // earliest one.
    if (namerules::isGpsName(upper)) return "gps";
    if (namerules::isStationName(upper)) return "stations";
    if (containsAny(upper, {"IRIDIUM", "GLOBALSTAR", "ORBCOMM", "O3B"}) || beginsWithAny(upper, {"LEMUR", "SPIRE"}))
        return "comms";
    if (containsAny(upper, {"GLONASS"})) return "glonass";
    if (containsAny(upper, {"GALILEO", "GSAT"})) return "galileo";
    if (containsAny(upper, {"BEIDOU", "COMPASS"})) return "beidou";
    if (namerules::isWeatherName(upper)) return "weather";
    if (containsAny(upper, {"ONEWEB"})) return "oneweb";
    if (beginsWithAny(upper, {"FLOCK", "DOVE"}) || containsAny(upper, {"PLANET", "ICEYE", "HAWK"})) return "earthobs";
    if (containsAny(upper, {"GUOWANG", "QIANFAN", "G60"})) return "chinaLEO";
    return {};
}

} // namespace

Color classifyColor(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID,
                    double meanMotion, const StarlinkShellMap& shellMap) {
    const auto& colors = config.constellationColors;
    const auto other = colors.find("other");
    // The same grey also stands in for any named key that the colour map lacks, through colorOf.
    const Color fallback = other != colors.end() ? other->second : Color{0.5f, 0.5f, 0.6f, 1};
    const auto colorOf = [&](std::string_view key) {
        const auto it = colors.find(key);
        return it != colors.end() ? it->second : fallback;
    };

    if (SatelliteClassification::isCorvane(config, name, noradID)) return colorOf("corvane");
    const std::string upper = text::uppercased(name);
    // The range test comes before any name test, so a satellite whose mean motion is in the geo
    // range gets a geo colour even when its name contains STARLINK.
    if (inRange(config, "geo", meanMotion)) {
        if (namerules::isChineseGeoName(upper)) return colorOf("chinaGEO");
        if (namerules::isRussianGeoName(upper)) return colorOf("russiaGEO");
        return colorOf("geo");
    }
    if (containsAny(upper, {"STARLINK"})) {
        // A shell colour is used only when the NORAD ID is in the shell map and that shell's id
        // has an entry in shellColors; otherwise the generic "starlink" key applies.
        if (const auto shell = shellMap.find(noradID); shell != shellMap.end()) {
            const auto color = config.shellColors.find(shell->second.id);
            if (color != config.shellColors.end()) return color->second;
        }
        return colorOf("starlink");
    }
    const std::string_view key = laterColorKey(upper);
    // An unmatched name returns the fallback directly, which is the colour colorOf("other") would
    // give.
    return key.empty() ? fallback : colorOf(key);
}

float classifySize(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID,
                   double meanMotion) {
    struct Rule {
        std::string_view first, second;
        float constant;
    };
    // The first matching rule wins, so ID 25544 gets the iss size even at a geo mean motion. An
    // empty second key means there is no alternative key.
    const auto pick = [&]() -> Rule {
        if (SatelliteClassification::isCorvane(config, name, noradID)) return {"corvane", {}, 0.044f};
        if (noradID == 48274) return {"stations", {}, 0.016f};
        if (noradID == 25544) return {"iss", {}, 0.029f};
        if (inRange(config, "geo", meanMotion)) return {"geo", {}, 0.047f};
        if (namerules::isGpsName(text::uppercased(name))) return {"gps", {}, 0.038f};
        if (inRange(config, "meo", meanMotion)) return {"meoDefault", "meo", 0.012f};
        return {"leoDefault", "leo", 0.0055f};
    };
    const Rule rule = pick();
    const auto& compiled = SatelliteClassification::compiledDefaults().sizes;
    // Search order for a MEO satellite: "meoDefault" then "meo" in the config, then the same two
    // keys in the compiled defaults, then 0.012. Empty keys are skipped.
    for (const auto* sizes : {&config.sizes, &compiled})
        for (std::string_view key : {rule.first, rule.second})
            if (!key.empty())
                if (const auto it = sizes->find(key); it != sizes->end()) return it->second;
    return rule.constant;
}

Color classifyColor(std::string_view name, NoradID noradID, double meanMotion, const StarlinkShellMap& shellMap) {
    return classifyColor(SatelliteClassification::shared(), name, noradID, meanMotion, shellMap);
}

float classifySize(std::string_view name, NoradID noradID, double meanMotion) {
    return classifySize(SatelliteClassification::shared(), name, noradID, meanMotion);
}

// Returns a reference into the shared config, not a copy.
const std::map<int64_t, Color>& shellColors() { return SatelliteClassification::shared().shellColors; }

} // namespace zelto::SatelliteColorClassifier
