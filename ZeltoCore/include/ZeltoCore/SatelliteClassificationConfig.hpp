#pragma once

#include "ZeltoCore/CameraConfig.hpp"
#include "ZeltoCore/Color.hpp"
#include "ZeltoCore/TLEElements.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Mean-motion range in revolutions per day; membership is strict at both ends.
struct OrbitalRange {
    double min = 0;
    double max = 0;
    bool contains(double meanMotion) const { return min < meanMotion && meanMotion < max; }
    bool operator==(const OrbitalRange&) const = default;
};

// One orbit-trail setting.
struct TrailConfig {
    int64_t steps = 0;     // number of trail points
    float stepDt = 0;      // seconds between points; negative lays the trail into the past
    float halfWidth = 0;   // Earth radii
    Color color{0};
    bool operator==(const TrailConfig&) const = default;
};

// The designer-tunable classification, colour and camera settings. One
// immutable value is shared by everything (see SatelliteClassification).
struct SatelliteClassificationConfig {
    template <typename V>
    using TextMap = std::map<std::string, V, std::less<>>;
    using TextSet = std::set<std::string, std::less<>>;

    std::map<int64_t, Color> shellColors;  // by Starlink shell number
    TextMap<Color> constellationColors;
    TextMap<float> sizes;
    TextMap<OrbitalRange> orbitalRanges;
    std::vector<std::string> bucketOrder;
    TextSet nonLeoBucketKeys;
    float dotScaleLEO = 0;
    float dotScaleNonLEO = 0;
    std::set<NoradID> corvaneNoradIDs;
    TextMap<TrailConfig> trailConfigs;
    Color followTrailColor{0};
    Color islIntraPlaneColor{0};
    Color islCrossPlaneColor{0};
    Color borderColor{0};
    Color borderDayColor{0};
    Color borderNightColor{0};
    Color clearColor{0};
    std::vector<std::string> legendKeys;
    double propagationInterval = 0;
    double leoMinMeanMotion = 0;
    std::optional<float> starIntensity;
    CameraConfig cameraConfig;
    std::vector<Color> bucketColors;        // parallel to bucketOrder
    std::set<int> nonLeoBucketIndices;      // positions in bucketOrder
    std::vector<float> bucketDotScales;     // parallel to bucketOrder

    size_t bucketCount() const { return bucketOrder.size(); }

    // The constellation colour for text overlays; (0.5, 0.5, 0.6, 0.7) for an unknown key.
    Color nsColor(std::string_view key) const;
    // clearColor widened to doubles, as a render pass's clear value takes it.
    std::array<double, 4> mtlClearColor() const;
    // Opaque constellation colour; (0.5, 0.5, 0.6) for an unknown key.
    Color displayColor(std::string_view key) const;
    // Opaque shell colour; (0.5, 0.5, 0.5) for an unknown shell.
    Color shellDisplayColor(int64_t shell) const;

    bool operator==(const SatelliteClassificationConfig&) const = default;
};

} // namespace zelto
