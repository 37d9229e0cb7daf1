#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file form of the classification configuration: records that mirror the
// JSON, optional exactly where the file may leave a key out. Colours stay as
// the file's arrays until the configuration is built.
namespace zelto {

struct RawColor {
    std::vector<float> components;
    bool operator==(const RawColor&) const = default;
};

struct RawISLColors {
    std::optional<RawColor> intraPlane;
    std::optional<RawColor> crossPlane;
};

struct RawTrailEntry {
    std::optional<int64_t> steps;
    std::optional<double> stepDtSeconds;
    std::optional<double> halfWidth;
    std::optional<RawColor> color;
};

// Read key by key; a value that does not decode counts as absent.
struct RawTrails {
    std::optional<RawColor> followColor;
    std::optional<int64_t> steps;            // legacy single-trail form
    std::optional<double> stepDtSeconds;     // legacy
    std::optional<double> halfWidth;         // legacy
    std::optional<RawColor> gpsColor;        // legacy
    std::map<std::string, RawTrailEntry> constellations;
};

struct RawCameraPreset {
    std::optional<double> distance;
    std::optional<double> elevation;
};

struct RawCameraIntro {
    std::optional<double> startDistance, startElevation, holdDuration, peakDistance, targetDistance,
        targetElevation, sweepDuration, closeHoldDuration;
};

struct RawCameraZoom {
    std::optional<double> quadraticCoeff, linearCoeff;
};

struct RawCameraRotation {
    std::optional<double> sensitivityScale, sensitivityMax;
};

struct RawViewCycleEntry {
    std::string type;
    std::optional<double> distance, elevation, hold;
};

struct RawCamera {
    std::optional<double> autoRotateSpeed, autoRotateIdleDelay, breatheFrequency, breatheDistanceAmplitude,
        breatheElevationAmplitude, breatheElevationPhaseOffset;
    std::optional<std::map<std::string, RawCameraPreset>> presets;
    std::optional<double> viewCycleInterval, viewTransitionDuration;
    std::optional<RawCameraIntro> intro;
    std::optional<RawCameraZoom> zoom;
    std::optional<RawCameraRotation> rotation;
    std::optional<double> minDistance, maxDistance, followDistance, followPickInterval, defaultTimeWarp;
    std::optional<std::vector<RawViewCycleEntry>> viewCycle;
    std::optional<std::vector<std::string>> followCycle;
};

struct RawConfig {
    std::map<std::string, RawColor> shellColors;  // keys as written
    std::map<std::string, RawColor> constellationColors;
    std::map<std::string, float> sizes;
    std::map<std::string, std::vector<double>> orbitalRanges;
    std::vector<std::string> bucketOrder;
    std::vector<std::string> nonLeoBuckets;
    std::map<std::string, float> dotScales;
    std::vector<int64_t> corvaneNoradIDs;
    std::optional<RawTrails> trails;
    std::optional<RawISLColors> islColors;
    std::optional<RawColor> borderColor, borderDayColor, borderNightColor, clearColor;
    std::optional<std::vector<std::string>> legendKeys;
    std::optional<double> propagationIntervalSeconds;
    std::optional<double> leoMinMeanMotion;
    std::optional<float> starIntensity;
    std::optional<RawCamera> camera;
};

// Strict decoding of the whole file; numbers are read without the process
// locale. Nothing when the text is not a configuration file: not JSON, a
// required key missing or null, or a present key of the wrong type (outside
// "trails", where such a value only counts as absent).
std::optional<RawConfig> decodeSatelliteConfig(std::string_view json);

} // namespace zelto
