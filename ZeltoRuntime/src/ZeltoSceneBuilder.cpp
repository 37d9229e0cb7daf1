/*
 * Derives per-satellite lookup tables from loaded element sets (Starlink shell, colour and size,
 * display name, bucket) and builds label text. Name tests run on the uppercased name by substring,
 * so a match anywhere in it counts. Each table is keyed by NORAD number via insert_or_assign, so
 * for a repeated number the last element set wins. The shell map feeds the colour and bucket
 * tables, so it must be built first.
 */
#include "ZeltoRuntime/ZeltoSceneBuilder.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/SatelliteColorClassifier.hpp"
#include "ZeltoCore/TextCase.hpp"

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace zelto::ZeltoSceneBuilder {
namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (text.find(w) != std::string_view::npos) return true;
    }
    return false;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Integers beyond what a label can show (not finite, or outside 64 bits).
constexpr std::string_view unknownNumber = "--";

// Bounds are ±2^63 as doubles: the lower is exact and included, the upper excluded, so the int64
// cast never overflows.
bool fitsInt64(double v) { return std::isfinite(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

// Expects a value already truncated or rounded; non-finite or out-of-range values print the
// unknown marker.
std::string integerText(double truncated) {
    if (!fitsInt64(truncated)) return std::string(unknownNumber);
    return std::to_string(static_cast<int64_t>(truncated));
}

constexpr std::string_view middleDot = "\xC2\xB7";  // U+00B7
constexpr std::string_view degreeSign = "\xC2\xB0";  // U+00B0

} // namespace

const std::unordered_map<NoradID, std::string>& displayNameOverrides() {
    // A fixed table of display names by NORAD number that replace an element set's own name in the
    // name map and labels.
    static const std::unordered_map<NoradID, std::string> overrides{{25544, "International Space Station"}};
    return overrides;
}

ShellMap buildShellClassificationMap(const std::vector<TLEElements>& elements) {
    ShellMap map;
    for (const TLEElements& e : elements) {
        // Only names holding STARLINK reach the shell classifier; one it cannot place gets no
        // entry.
        if (!contains(text::uppercased(e.name), "STARLINK")) continue;
        if (auto shell = StarlinkClassifier::classifyShell(e)) map.insert_or_assign(e.noradID, *shell);
    }
    return map;
}

// Every element set gets an entry, Starlink or not; the shell map is passed through to the colour
// classifier.
RenderInfoMap buildRenderInfoMap(const std::vector<TLEElements>& elements, const ShellMap& shellMap) {
    RenderInfoMap map;
    map.reserve(elements.size());
    for (const TLEElements& e : elements) {
        map.insert_or_assign(
            e.noradID,
            SatelliteRenderInfo{SatelliteColorClassifier::classifyColor(e.name, e.noradID, e.meanMotion, shellMap),
                                SatelliteColorClassifier::classifySize(e.name, e.noradID, e.meanMotion)});
    }
    return map;
}

NameMap buildNameMap(const std::vector<TLEElements>& elements) {
    const auto& overrides = displayNameOverrides();
    NameMap map;
    map.reserve(elements.size());
    for (const TLEElements& e : elements) {
        const auto it = overrides.find(e.noradID);
        map.insert_or_assign(e.noradID, it != overrides.end() ? it->second : e.name);
    }
    return map;
}

BucketMap buildBucketAssignment(const std::vector<TLEElements>& elements, const ShellMap& shellMap) {
    BucketMap map;
    map.reserve(elements.size());
    for (const TLEElements& e : elements) map.insert_or_assign(e.noradID, bucketIndex(e.name, e, shellMap));
    return map;
}

// Tests run in a fixed order and the first match wins, so a name holding both GPS and GLONASS goes
// to gps. A Starlink with shell id k maps to shell1 + k - 1 (shell 1 gives shell1); one without a
// shell goes to starlink.
int bucketIndex(const std::string& name, const TLEElements& elements, const ShellMap& shellMap) {
    const std::string n = text::uppercased(name);
    if (contains(n, "STARLINK")) {
        const auto it = shellMap.find(elements.noradID);
        return it != shellMap.end() ? static_cast<int>(it->second.id) - 1 + shell1 : starlink;
    }
    if (containsAny(n, {"GPS", "NAVSTAR"})) return gps;
    // Names holding ISS count as stations except those holding ISS OBJECT or ISS DEB.
    if (contains(n, "ISS") && !containsAny(n, {"ISS OBJECT", "ISS DEB"})) return stations;
    if (containsAny(n, {"ZARYA", "CSS (", "TIANGONG", "TIANHE"})) return stations;
    if (contains(n, "IRIDIUM")) return iridium;
    if (contains(n, "GLONASS")) return glonass;
    if (containsAny(n, {"GALILEO", "GSAT"})) return galileo;
    if (containsAny(n, {"NOAA", "GOES", "METEOSAT"})) return weather;

    // Only mean motions inside the configured geo range reach the operator lists; without that
    // range no satellite lands in a GEO bucket. BEIDOU is tested afterwards, so a BEIDOU name in
    // the range goes to geo.
    const auto& ranges = SatelliteClassification::shared().orbitalRanges;
    if (const auto geoRange = ranges.find("geo"); geoRange != ranges.end()) {
        if (geoRange->second.contains(elements.meanMotion)) {
            if (containsAny(n, {"CHINASAT", "ZHONGXING", "APSTAR", "SINOSAT", "TIANTONG", "TIANLIAN", "SHIJIAN"}))
                return chinaGEO;
            if (containsAny(n, {"GORIZONT", "RADUGA", "LUCH", "EKSPRESS", "ELEKTRO", "YAMAL", "GARPUN", "POTOK",
                                "MERIDIAN"}))
                return russiaGEO;
            return geo;
        }
    }
    if (containsAny(n, {"BEIDOU", "COMPASS"})) return beidou;
    return other;
}

std::string satelliteLabel(const TLEElements& elements) {
    const auto& overrides = displayNameOverrides();
    const auto it = overrides.find(elements.noradID);
    // Display name, then Shell N for a classified Starlink, then #NORAD, each after two spaces:
    // e.g. STARLINK-1 in shell 2 with number 100 reads "STARLINK-1  Shell 2  #100".
    std::string label = it != overrides.end() ? it->second : elements.name;
    if (contains(text::uppercased(elements.name), "STARLINK")) {
        if (auto shell = StarlinkClassifier::classifyShell(elements)) {
            label += "  Shell ";
            label += std::to_string(shell->id);
        }
    }
    label += "  #";
    label += std::to_string(elements.noradID);
    return label;
}

std::string followInfoLabel(const TLEElements& elements, Float3 position) {
    std::string text = satelliteLabel(elements);

    const float r = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
    // Sine of the geocentric latitude with y as the polar axis; an origin position gives 0 instead
    // of 0/0.
    const float s = r > 1e-8f ? position.y / r : 0.0f;
    // WGS-84 ellipsoid radius at that geocentric latitude, in Earth radii.
    const float surface = 0.9966472f / std::sqrt(0.9933056f * (1.0f - s * s) + s * s);
    // Height above that surface, scaled from Earth radii to km.
    const float altitudeKm = (r - surface) * 6378.137f;
    // Rounded in single precision, like the rest of the label's figures.
    const float inclination = std::round(static_cast<float>(elements.inclination));

    text += "\nAlt: ";
    // Truncated toward zero: 412.9 km shows 412, and -0.5 km shows 0.
    text += integerText(std::trunc(static_cast<double>(altitudeKm)));
    text += " km ";
    text += middleDot;
    text += " Inc: ";
    text += integerText(inclination);
    text += degreeSign;
    if (elements.meanMotion > 0) {
        // Minutes per revolution from revolutions per day, rounded: mean motion 15.5 gives
        // 1440/15.5 ≈ 92.9, shown as 93.
        const double period = std::round(1440.0 / elements.meanMotion);
        // A period too long to write is left out, as is a missing one.
        if (period > 0 && fitsInt64(period)) {
            text += " ";
            text += middleDot;
            text += " Per: ";
            text += integerText(period);
            text += " min";
        }
    }
    return text;
}

} // namespace zelto::ZeltoSceneBuilder
