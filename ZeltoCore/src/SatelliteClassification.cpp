/*
 * Builds the satellite display configuration (colours, sizes, dot scales, orbital ranges, trails,
 * camera settings and the ordered bucket tables) from the bundled satellite-config.json or from
 * compiled defaults. loadConfiguration reads and decodes the file. buildConfig turns the decoded
 * raw values into a SatelliteClassificationConfig and fills each absent optional setting from a
 * per-key fallback. shared caches the result for the life of the process. The bucket tables are
 * parallel arrays indexed by position in bucketOrder. The isCorvane tests combine a configured set
 * of IDs with name rules.
 */
#include "ZeltoCore/SatelliteClassification.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/TextCase.hpp"
#include "ZeltoCore/TextParsing.hpp"

#include <Bundle/Bundle.hpp>
#include <Log/Log.hpp>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

// Translucent grey returned for a constellation or shell key the configuration does not contain,
// so an unknown key shows as dim grey instead of failing.
constexpr Color kMissingKeyColor{0.5f, 0.5f, 0.6f, 0.7f};

// The operator's satellites known by name, beside the configured NORAD numbers.
constexpr std::string_view kCorvaneNames[] = {"CVN PATHFINDER", "CVN HELIX-1"};
// The exact names and this prefix are compared with the uppercased name, so they only match while
// written in upper case.
constexpr std::string_view kCorvaneNamePrefix = "CVN-";

// Per-key fallbacks for a valid file that leaves a key out.
constexpr float kFallbackDotScaleLEO = 1.0f;
constexpr float kFallbackDotScaleNonLEO = 2.0f;
constexpr Color kFallbackFollowTrailColor{1, 1, 0.4f, 0.8f};
constexpr Color kFallbackISLIntraPlaneColor{0.3f, 0.9f, 0.4f, 0.25f};
constexpr Color kFallbackISLCrossPlaneColor{0.3f, 0.7f, 0.9f, 0.15f};
constexpr Color kFallbackBorderColor{0.9f, 0.8f, 0.1f, 0.5f};
constexpr Color kFallbackBorderDayColor{1, 0.9f, 0.3f, 1};
constexpr Color kFallbackBorderNightColor{0.3f, 0.25f, 0.1f, 0.35f};
constexpr Color kFallbackClearColor{0.039f, 0.043f, 0.063f, 1};
constexpr double kFallbackPropagationInterval = 2.0;
constexpr double kFallbackLeoMinMeanMotion = 11.0;
// Given to each view-cycle entry from the file that has no hold of its own; 7.7 is also
// fallbackCamera's viewCycleInterval.
constexpr double kFallbackViewCycleHold = 7.7;

// A function-local static: it is built once on the first call, and every caller receives a
// reference to the same vector.
const std::vector<std::string>& defaultLegendKeys() {
    static const std::vector<std::string> keys{"starlink", "gps",      "glonass", "galileo",
                                               "weather",  "stations", "iridium", "geo"};
    return keys;
}

const std::vector<std::string>& defaultFollowCycle() {
    static const std::vector<std::string> cycle{"leo", "iss", "leo", "gps", "leo", "iss"};
    return cycle;
}

// Copies up to four components over opaque black. For example, [1, 0.5] becomes (1, 0.5, 0, 1),
// and a fifth component is ignored.
Color colorFrom(const RawColor& raw) {
    Color c{0, 0, 0, 1};
    for (size_t i = 0; i < raw.components.size() && i < 4; ++i) c[static_cast<int>(i)] = raw.components[i];
    return c;
}

// An absent raw colour gives the fallback, but a present one with no components gives opaque
// black, not the fallback.
Color colorOr(const std::optional<RawColor>& raw, Color fallback) { return raw ? colorFrom(*raw) : fallback; }

// Double to single precision; beyond the single range the value becomes an
// infinity of its sign (a plain cast would be undefined there).
float narrow(double d) {
    // For example, 1e39 exceeds the float maximum of about 3.4e38 and becomes +infinity, while
    // -1e39 becomes -infinity.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
    return static_cast<float>(d);
}

std::optional<float> narrow(const std::optional<double>& v) {
    return v ? std::optional<float>(narrow(*v)) : std::nullopt;
}

// These fill a single absent key; a present value is used as it is, even when it is zero or
// negative.
float narrowOr(const std::optional<double>& v, float fallback) { return v ? narrow(*v) : fallback; }
double valueOr(const std::optional<double>& v, double fallback) { return v ? *v : fallback; }

// The camera values a file without "camera" (or with an empty one) gets.
CameraConfig fallbackCamera() {
    CameraConfig c;
    c.autoRotateSpeed = 0.014f;
    c.autoRotateIdleDelay = 2.0;
    c.breatheFrequency = 1.0f / 31.0f;
    c.breatheDistanceAmplitude = 0.975f;
    c.breatheElevationAmplitude = 0.26f;
    c.breatheElevationPhaseOffset = 0.7f;
    c.leoDistance = 5.0f;
    c.leoElevation = 0.35f;
    c.geoDistance = 15.0f;
    c.geoElevation = 0.15f;
    c.viewCycleInterval = 7.7;
    c.viewTransitionDuration = 3.85;
    c.introStartDistance = 25.0f;
    c.introStartElevation = 0.6f;
    c.introHoldDuration = 1.0;
    c.introPeakDistance = 8.0f;
    c.introTargetDistance = 3.0f;
    c.introTargetElevation = 0.25f;
    c.introSweepDuration = 4.0;
    c.introCloseHoldDuration = 1.0;
    c.zoomQuadraticCoeff = 0.012f;
    c.zoomLinearCoeff = 0.005f;
    c.rotationSensitivityScale = 0.004f;
    c.rotationSensitivityMax = 0.005f;
    c.minDistance = 1.5f;
    c.maxDistance = 250.0f;
    c.followDistance = 1.4f;
    c.followPickInterval = 30.0;
    c.defaultTimeWarp = 100.0;
    // Copied from the shared static vector, so later edits to this camera leave the default list
    // unchanged.
    c.followCycle = defaultFollowCycle();
    return c;
}

CameraConfig buildCamera(const std::optional<RawCamera>& file) {
    // Starts from the fallback camera and overrides one field at a time. Any key, preset or nested
    // section missing from the file keeps its fallback, and a present section replaces only the
    // keys it actually holds.
    CameraConfig c = fallbackCamera();
    if (!file) return c;
    const RawCamera& r = *file;
    c.autoRotateSpeed = narrowOr(r.autoRotateSpeed, c.autoRotateSpeed);
    c.autoRotateIdleDelay = valueOr(r.autoRotateIdleDelay, c.autoRotateIdleDelay);
    c.breatheFrequency = narrowOr(r.breatheFrequency, c.breatheFrequency);
    c.breatheDistanceAmplitude = narrowOr(r.breatheDistanceAmplitude, c.breatheDistanceAmplitude);
    c.breatheElevationAmplitude = narrowOr(r.breatheElevationAmplitude, c.breatheElevationAmplitude);
    c.breatheElevationPhaseOffset = narrowOr(r.breatheElevationPhaseOffset, c.breatheElevationPhaseOffset);
    // Only the leo and geo presets are read; any other preset names in the file are ignored.
    if (r.presets) {
        if (auto it = r.presets->find("leo"); it != r.presets->end()) {
            c.leoDistance = narrowOr(it->second.distance, c.leoDistance);
            c.leoElevation = narrowOr(it->second.elevation, c.leoElevation);
        }
        if (auto it = r.presets->find("geo"); it != r.presets->end()) {
            c.geoDistance = narrowOr(it->second.distance, c.geoDistance);
            c.geoElevation = narrowOr(it->second.elevation, c.geoElevation);
        }
    }
    c.viewCycleInterval = valueOr(r.viewCycleInterval, c.viewCycleInterval);
    c.viewTransitionDuration = valueOr(r.viewTransitionDuration, c.viewTransitionDuration);
    if (r.intro) {
        const RawCameraIntro& i = *r.intro;
        c.introStartDistance = narrowOr(i.startDistance, c.introStartDistance);
        c.introStartElevation = narrowOr(i.startElevation, c.introStartElevation);
        c.introHoldDuration = valueOr(i.holdDuration, c.introHoldDuration);
        c.introPeakDistance = narrowOr(i.peakDistance, c.introPeakDistance);
        c.introTargetDistance = narrowOr(i.targetDistance, c.introTargetDistance);
        c.introTargetElevation = narrowOr(i.targetElevation, c.introTargetElevation);
        c.introSweepDuration = valueOr(i.sweepDuration, c.introSweepDuration);
        c.introCloseHoldDuration = valueOr(i.closeHoldDuration, c.introCloseHoldDuration);
    }
    if (r.zoom) {
        c.zoomQuadraticCoeff = narrowOr(r.zoom->quadraticCoeff, c.zoomQuadraticCoeff);
        c.zoomLinearCoeff = narrowOr(r.zoom->linearCoeff, c.zoomLinearCoeff);
    }
    if (r.rotation) {
        c.rotationSensitivityScale = narrowOr(r.rotation->sensitivityScale, c.rotationSensitivityScale);
        c.rotationSensitivityMax = narrowOr(r.rotation->sensitivityMax, c.rotationSensitivityMax);
    }
    c.minDistance = narrowOr(r.minDistance, c.minDistance);
    c.maxDistance = narrowOr(r.maxDistance, c.maxDistance);
    c.followDistance = narrowOr(r.followDistance, c.followDistance);
    c.followPickInterval = valueOr(r.followPickInterval, c.followPickInterval);
    c.defaultTimeWarp = valueOr(r.defaultTimeWarp, c.defaultTimeWarp);
    // Each file entry is appended after whatever viewCycle fallbackCamera leaves. Its distance and
    // elevation are narrowed to float, and a missing hold takes kFallbackViewCycleHold.
    if (r.viewCycle)
        for (const RawViewCycleEntry& e : *r.viewCycle)
            c.viewCycle.emplace_back(e.type, narrow(e.distance), narrow(e.elevation),
                                     valueOr(e.hold, kFallbackViewCycleHold));
    // The follow cycle is replaced whole, not merged, so an empty list in the file clears it.
    if (r.followCycle) c.followCycle = *r.followCycle;
    return c;
}

SatelliteClassificationConfig::TextMap<TrailConfig> buildTrails(const std::optional<RawTrails>& trails) {
    constexpr Color gpsLegacyColor{0.2f, 0.9f, 0.3f, 0.4f};
    // Three shapes are handled. No trails section gives one gps trail of 22 steps. A non-empty
    // constellations map gives one trail per key and ignores the top-level fields. Otherwise the
    // top-level fields describe a single gps trail whose steps default to 45.
    if (!trails) return {{"gps", TrailConfig{22, -120.0f, 0.012f, gpsLegacyColor}}};
    SatelliteClassificationConfig::TextMap<TrailConfig> out;
    if (!trails->constellations.empty()) {
        for (const auto& [key, e] : trails->constellations)
            out[key] = TrailConfig{e.steps.value_or(22), narrowOr(e.stepDtSeconds, -120.0f),
                                   narrowOr(e.halfWidth, 0.0135f), colorOr(e.color, Color{0.5f, 0.5f, 0.5f, 0.4f})};
        return out;
    }
    out["gps"] = TrailConfig{trails->steps.value_or(45), narrowOr(trails->stepDtSeconds, -120.0f),
                             narrowOr(trails->halfWidth, 0.012f), colorOr(trails->gpsColor, gpsLegacyColor)};
    return out;
}

// "shell<n>" names Starlink shell n; the number reads like a shell-colour key.
std::optional<int64_t> shellNumberOfBucket(std::string_view key) {
    constexpr std::string_view prefix = "shell";
    // The key must be longer than the prefix: "shell" alone gives nullopt, "shell3" gives 3, and
    // whatever follows the prefix goes to parseInt64 unchanged.
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
    return text::parseInt64(key.substr(prefix.size()));
}

SatelliteClassificationConfig makeCompiledDefaults() {
    SatelliteClassificationConfig c;
    c.shellColors = {{1, {1, 0.75f, 0.9f, 1}},
                     {2, {1, 0.6f, 0.4f, 1}},
                     {3, {1, 0.55f, 0.3f, 1}},
                     {4, {0.9f, 0.7f, 1, 1}},
                     {5, {0.7f, 0.45f, 1, 1}}};
    c.constellationColors = {
        {"starlink", {1, 0.75f, 0.9f, 1}},      {"gps", {0.2f, 0.9f, 0.3f, 1}},
        {"stations", {1, 0.9f, 0.15f, 1}},      {"iridium", {1, 0.85f, 0.95f, 1}},
        {"glonass", {1, 0.2f, 0.2f, 1}},        {"galileo", {1, 0.55f, 0.1f, 1}},
        {"beidou", {1, 0.35f, 0.35f, 1}},       {"weather", {1, 0.5f, 1, 1}},
        {"geo", {0.3f, 0.5f, 1, 1}},            {"oneweb", {1, 0.8f, 0.2f, 1}},
        {"chinaLEO", {1, 0.35f, 0.35f, 1}},     {"russiaGEO", {0.85f, 0.25f, 0.25f, 1}},
        {"other", {0.5f, 0.5f, 0.6f, 1}},       {"comms", {1, 0.65f, 0.3f, 1}},
        {"earthobs", {1, 0.55f, 0.7f, 1}},      {"corvane", {1, 0.35f, 0.85f, 1}},
        {"globalstar", {1, 0.75f, 0.35f, 1}},   {"orbcomm", {1, 0.9f, 0.4f, 1}},
        {"o3b", {0.9f, 0.45f, 0.9f, 1}},        {"spire", {1, 0.65f, 0.3f, 1}},
        {"flock", {1, 0.55f, 0.7f, 1}},         {"iceye", {0.95f, 0.7f, 1, 1}},
        {"hawk", {1, 0.85f, 0.35f, 1}},         {"chinaGEO", {0.95f, 0.45f, 0.2f, 1}},
        {"highAltOther", {0.6f, 0.6f, 0.7f, 1}},
    };
    c.sizes = {{"corvane", 0.044f},  {"iss", 0.029f},        {"stations", 0.016f},   {"geo", 0.047f},
               {"gps", 0.038f},      {"meo", 0.028f},        {"glonass", 0.026f},    {"galileo", 0.026f},
               {"beidou", 0.026f},   {"o3b", 0.012f},        {"highAltOther", 0.012f}, {"meoDefault", 0.012f},
               {"oneweb", 0.0066f},  {"starlink", 0.0066f},  {"iridium", 0.0066f},  {"comms", 0.0066f},
               {"earthobs", 0.0066f}, {"weather", 0.0066f},  {"leo", 0.0066f},      {"leoDefault", 0.0055f}};
    c.orbitalRanges = {{"geo", {0.8, 1.2}}, {"meo", {1.2, 6.0}}};

    // The bucket tables are given whole: four bucket colours differ from the
    // constellation colours of the same key.
    struct Bucket {
        const char* key;
        Color color;
        bool nonLeo;
    };
    // Rows appear in bucketOrder order. The flag picks the non-LEO dot scale and records the row's
    // index as non-LEO.
    const Bucket buckets[] = {
        {"shell1", {1, 0.75f, 0.9f, 1}, false},     {"shell2", {1, 0.6f, 0.4f, 1}, false},
        {"shell3", {1, 0.55f, 0.3f, 1}, false},     {"shell4", {0.9f, 0.7f, 1, 1}, false},
        {"shell5", {0.7f, 0.45f, 1, 1}, false},     {"starlink", {1, 0.75f, 0.9f, 1}, false},
        {"gps", {0.2f, 0.9f, 0.3f, 1}, true},       {"stations", {1, 0.9f, 0.15f, 1}, false},
        {"iridium", {1, 0.85f, 0.95f, 1}, false},   {"glonass", {1, 0.2f, 0.2f, 1}, true},
        {"galileo", {1, 0.55f, 0.1f, 1}, true},     {"weather", {1, 0.5f, 1, 1}, true},
        {"geo", {0.8f, 0.35f, 1, 1}, true},         {"chinaGEO", {0.95f, 0.45f, 0.2f, 0.9f}, true},
        {"russiaGEO", {0.85f, 0.25f, 0.25f, 0.9f}, true}, {"other", {0.5f, 0.5f, 0.6f, 0.7f}, false},
        {"beidou", {1, 0.35f, 0.35f, 1}, true},
    };
    // Set before the loop, because each bucket copies whichever scale is current when its row is
    // added.
    c.dotScaleLEO = 1.4f;
    c.dotScaleNonLEO = 2.2f;
    for (size_t i = 0; i < std::size(buckets); ++i) {
        c.bucketOrder.emplace_back(buckets[i].key);
        c.bucketColors.push_back(buckets[i].color);
        c.bucketDotScales.push_back(buckets[i].nonLeo ? c.dotScaleNonLEO : c.dotScaleLEO);
        if (buckets[i].nonLeo) {
            c.nonLeoBucketKeys.emplace(buckets[i].key);
            // The stored index is the row's position in bucketOrder, matching the same position in
            // bucketColors and bucketDotScales.
            c.nonLeoBucketIndices.insert(static_cast<int>(i));
        }
    }

    c.corvaneNoradIDs = {99001, 99002, 99003, 99004, 99005};
    // Unlike any buildTrails result, the compiled defaults hold three trails with darker colours
    // at alpha 0.7.
    c.trailConfigs = {{"gps", {22, -120.0f, 0.012f, {0.15f, 0.7f, 0.25f, 0.7f}}},
                      {"glonass", {22, -120.0f, 0.012f, {0.45f, 0.1f, 0.1f, 0.7f}}},
                      {"beidou", {22, -120.0f, 0.012f, {0.45f, 0.15f, 0.15f, 0.7f}}}};
    c.followTrailColor = kFallbackFollowTrailColor;
    c.islIntraPlaneColor = kFallbackISLIntraPlaneColor;
    c.islCrossPlaneColor = kFallbackISLCrossPlaneColor;
    c.borderColor = kFallbackBorderColor;
    c.borderDayColor = kFallbackBorderDayColor;
    c.borderNightColor = kFallbackBorderNightColor;
    c.clearColor = kFallbackClearColor;
    c.legendKeys = defaultLegendKeys();
    c.propagationInterval = kFallbackPropagationInterval;
    c.leoMinMeanMotion = kFallbackLeoMinMeanMotion;
    c.starIntensity = 0.6f;

    CameraConfig& cam = c.cameraConfig;
    // Begins from the no-camera fallback and then changes several fields, so the compiled defaults
    // and a file without a camera section give different cameras.
    cam = fallbackCamera();
    cam.breatheFrequency = 0.03226f;
    cam.leoDistance = 3.0f;
    cam.geoDistance = 12.75f;
    cam.introPeakDistance = 9.0f;
    cam.introTargetDistance = 4.2f;
    cam.rotationSensitivityScale = 0.005f;
    cam.rotationSensitivityMax = 0.007f;
    cam.minDistance = 2.0f;
    cam.followDistance = 2.0f;
    cam.viewCycle = {
        {"earth", 2.2f, 0.25f, 12.0},      {"follow", std::nullopt, std::nullopt, 10.0},
        {"follow", std::nullopt, std::nullopt, 10.0}, {"follow", std::nullopt, std::nullopt, 10.0},
        {"geo", std::nullopt, std::nullopt, 7.7},     {"polar", 8.0f, 1.5f, 7.0},
        {"flare", 4.0f, 0.2f, 5.0},        {"follow", std::nullopt, std::nullopt, 10.0},
        {"follow", std::nullopt, std::nullopt, 10.0}, {"follow", std::nullopt, std::nullopt, 10.0},
        {"leo", std::nullopt, std::nullopt, 5.0},     {"geo", std::nullopt, std::nullopt, 7.7},
        {"south-pole", 8.0f, -1.5f, 7.0},
    };
    return c;
}

} // namespace

Color SatelliteClassificationConfig::nsColor(std::string_view key) const {
    const auto it = constellationColors.find(key);
    // Missing keys give the translucent kMissingKeyColor. displayColor, by contrast, gives an
    // opaque grey and forces alpha to 1 even for keys it finds.
    return it == constellationColors.end() ? kMissingKeyColor : it->second;
}

std::array<double, 4> SatelliteClassificationConfig::mtlClearColor() const {
    // Widened to double components in r, g, b, a order.
    return {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
}

Color SatelliteClassificationConfig::displayColor(std::string_view key) const {
    const auto it = constellationColors.find(key);
    if (it == constellationColors.end()) return {0.5f, 0.5f, 0.6f, 1};
    return {it->second.r, it->second.g, it->second.b, 1};
}

Color SatelliteClassificationConfig::shellDisplayColor(int64_t shell) const {
    const auto it = shellColors.find(shell);
    if (it == shellColors.end()) return {0.5f, 0.5f, 0.5f, 1};
    return {it->second.r, it->second.g, it->second.b, 1};
}

namespace SatelliteClassification {

const SatelliteClassificationConfig& compiledDefaults() {
    // Built once, on first use; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const SatelliteClassificationConfig config = makeCompiledDefaults();
    return config;
}

SatelliteClassificationConfig buildConfig(const RawConfig& raw) {
    // Starts from an empty config, not from compiledDefaults. A table the file leaves out stays
    // empty here, while scalar settings fall back to the kFallback constants.
    SatelliteClassificationConfig c;
    // Keys visit in byte order and a later one replaces an earlier one of the
    // same number, so "1" wins over "+1" and "01".
    for (const auto& [key, color] : raw.shellColors)
        if (auto n = text::parseInt64(key)) c.shellColors[*n] = colorFrom(color);
    for (const auto& [key, color] : raw.constellationColors) c.constellationColors.emplace(key, colorFrom(color));
    c.sizes.insert(raw.sizes.begin(), raw.sizes.end());
    for (const auto& [key, values] : raw.orbitalRanges)
        if (values.size() >= 2) c.orbitalRanges.emplace(key, OrbitalRange{values[0], values[1]});
    c.bucketOrder = raw.bucketOrder;
    // Keys listed as non-LEO but absent from bucketOrder stay in the set but never produce an
    // index below.
    c.nonLeoBucketKeys.insert(raw.nonLeoBuckets.begin(), raw.nonLeoBuckets.end());

    const auto leo = raw.dotScales.find("leo");
    const auto nonLeo = raw.dotScales.find("nonLeo");
    // A missing "leo" or "nonLeo" entry falls back to 1 and 2, not to the 1.4 and 2.2 used by the
    // compiled defaults.
    c.dotScaleLEO = leo != raw.dotScales.end() ? leo->second : kFallbackDotScaleLEO;
    c.dotScaleNonLEO = nonLeo != raw.dotScales.end() ? nonLeo->second : kFallbackDotScaleNonLEO;

    // Must run after the colour maps and dot scales are filled, because each bucket's colour and
    // scale are looked up from them. For example, "shell2" takes shellColors[2] and "gps" takes
    // constellationColors["gps"]; if either entry is missing, the bucket gets kMissingKeyColor.
    for (size_t i = 0; i < c.bucketOrder.size(); ++i) {
        const std::string& key = c.bucketOrder[i];
        if (auto shell = shellNumberOfBucket(key)) {
            const auto it = c.shellColors.find(*shell);
            c.bucketColors.push_back(it == c.shellColors.end() ? kMissingKeyColor : it->second);
        } else {
            c.bucketColors.push_back(c.nsColor(key));
        }
        const bool isNonLeo = c.nonLeoBucketKeys.count(key) > 0;
        if (isNonLeo) c.nonLeoBucketIndices.insert(static_cast<int>(i));
        c.bucketDotScales.push_back(isNonLeo ? c.dotScaleNonLEO : c.dotScaleLEO);
    }

    // IDs from the file go into an empty set, so the compiled default IDs do not apply whenever
    // the file is used.
    c.corvaneNoradIDs.insert(raw.corvaneNoradIDs.begin(), raw.corvaneNoradIDs.end());
    c.trailConfigs = buildTrails(raw.trails);
    // The follow colour lives inside the trails section; without that section the fallback
    // applies, even though buildTrails still produces a gps trail.
    c.followTrailColor = raw.trails ? colorOr(raw.trails->followColor, kFallbackFollowTrailColor)
                                    : kFallbackFollowTrailColor;
    c.islIntraPlaneColor = raw.islColors ? colorOr(raw.islColors->intraPlane, kFallbackISLIntraPlaneColor)
                                         : kFallbackISLIntraPlaneColor;
    c.islCrossPlaneColor = raw.islColors ? colorOr(raw.islColors->crossPlane, kFallbackISLCrossPlaneColor)
                                         : kFallbackISLCrossPlaneColor;
    c.borderColor = colorOr(raw.borderColor, kFallbackBorderColor);
    c.borderDayColor = colorOr(raw.borderDayColor, kFallbackBorderDayColor);
    c.borderNightColor = colorOr(raw.borderNightColor, kFallbackBorderNightColor);
    c.clearColor = colorOr(raw.clearColor, kFallbackClearColor);
    // A present but empty legend list stays empty rather than being replaced by the default keys.
    c.legendKeys = raw.legendKeys ? *raw.legendKeys : defaultLegendKeys();
    c.propagationInterval = valueOr(raw.propagationIntervalSeconds, kFallbackPropagationInterval);
    c.leoMinMeanMotion = valueOr(raw.leoMinMeanMotion, kFallbackLeoMinMeanMotion);
    // Copied as it is, with no fallback constant, unlike the settings around it.
    c.starIntensity = raw.starIntensity;
    c.cameraConfig = buildCamera(raw.camera);
    return c;
}

SatelliteClassificationConfig loadConfiguration() {
    // Any step can fail: a missing bundle URL, an unreadable file or a failed decode all fall
    // through to the log line and the compiled defaults.
    if (auto url = platform::Bundle::forModule("ZeltoCore").url("satellite-config", "json"))
        if (auto text = platform::readFile(*url))
            if (auto raw = decodeSatelliteConfig(*text)) return buildConfig(*raw);
    platform::log::out("SatelliteClassification: failed to load satellite-config.json, using compiled defaults");
    return compiledDefaults();
}

const SatelliteClassificationConfig& shared() {
    // Loaded once, on the first call; changes to the bundled file are not seen until the process
    // restarts.
    static const SatelliteClassificationConfig config = loadConfiguration();
    return config;
}

bool isCorvane(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID) {
    // Tries the configured ID set first, then the name tests, all against the uppercased name so
    // case is ignored. For example, "cvn-12" becomes "CVN-12" and matches the prefix.
    if (config.corvaneNoradIDs.count(noradID)) return true;
    const std::string upper = text::uppercased(name);
    if (upper.find("CORVANE") != std::string::npos) return true;
    for (std::string_view exact : kCorvaneNames)
        if (upper == exact) return true;
    return upper.starts_with(kCorvaneNamePrefix);
}

// Uses the shared configuration, so the first call can trigger loading of the bundled file.
bool isCorvane(std::string_view name, NoradID noradID) { return isCorvane(shared(), name, noradID); }

} // namespace SatelliteClassification
} // namespace zelto
