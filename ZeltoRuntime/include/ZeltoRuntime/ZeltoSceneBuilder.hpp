#pragma once

#include "ZeltoCore/StarlinkClassifier.hpp"
#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/Vector.hpp"
#include "ZeltoRuntime/NoradMap.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace zelto {

// Colour and base dot size of one satellite.
struct SatelliteRenderInfo {
    Float4 color{0.0f};
    float baseSize = 0;

    bool operator==(const SatelliteRenderInfo&) const = default;
};

using ShellMap = StarlinkShellMap;
using RenderInfoMap = NoradMap<SatelliteRenderInfo>;  // read for every satellite on each propagation
using NameMap = std::unordered_map<NoradID, std::string>;
using BucketMap = std::unordered_map<NoradID, int>;

// Per-satellite tables and label texts built from element sets. Stateless;
// reads the shared classification configuration. In every map a later
// element set with the same NORAD number overwrites an earlier one.
namespace ZeltoSceneBuilder {

// Colour buckets: fixed indices, whatever order a configuration file lists.
enum Bucket : int {
    shell1 = 0,  // shells 1..5 are 0..4
    starlink = 5,
    gps = 6,
    stations = 7,
    iridium = 8,
    glonass = 9,
    galileo = 10,
    weather = 11,
    geo = 12,
    chinaGEO = 13,
    russiaGEO = 14,
    other = 15,
    beidou = 16,
};

const std::unordered_map<NoradID, std::string>& displayNameOverrides();

ShellMap buildShellClassificationMap(const std::vector<TLEElements>& elements);
RenderInfoMap buildRenderInfoMap(const std::vector<TLEElements>& elements, const ShellMap& shellMap);
NameMap buildNameMap(const std::vector<TLEElements>& elements);
BucketMap buildBucketAssignment(const std::vector<TLEElements>& elements, const ShellMap& shellMap);
int bucketIndex(const std::string& name, const TLEElements& elements, const ShellMap& shellMap);

// "<name>[  Shell <n>]  #<norad>"
std::string satelliteLabel(const TLEElements& elements);
// The label, then "\nAlt: <km> km · Inc: <deg>°[ · Per: <min> min]".
std::string followInfoLabel(const TLEElements& elements, Float3 position);

} // namespace ZeltoSceneBuilder

} // namespace zelto
