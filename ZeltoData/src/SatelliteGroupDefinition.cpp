/*
 * Maps each of the eleven group cases to its stored name, service group ID, display name and
 * colour key through one constant table. Each accessor reads the row indexed by the case value.
 * The colour and the download address are derived from those strings, and fromRawValue searches
 * the cases by their stored name.
 */
#include "ZeltoData/SatelliteGroupDefinition.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

namespace zelto {
namespace {

struct Row {
    std::string_view rawValue, groupID, displayName, colorKey;
};

// Indexed by SatelliteGroupDefinition::Case.
constexpr std::array<Row, 11> table{{
    {"iss", "iss", "ISS", "stations"},
    {"starlink", "starlink", "Starlink", "starlink"},
    {"stations", "stations", "Space Stations", "stations"},
    {"gpsOperational", "gps-ops", "GPS (Operational)", "gps"},
    {"glonassOperational", "glo-ops", "GLONASS (Operational)", "glonass"},
    {"galileo", "galileo", "Galileo", "galileo"},
    {"weather", "weather", "Weather", "weather"},
    {"geostationary", "geo", "Geostationary", "geo"},
    {"active", "active", "Other Active", "other"},
    {"iridium", "iridium", "Iridium", "comms"},
    {"beidou", "beidou", "BeiDou", "beidou"},
}};

} // namespace

// A linear search over the eleven cases by exact match, so an unknown string, or one that differs
// only in letter case, gives nullopt.
std::optional<SatelliteGroupDefinition> SatelliteGroupDefinition::fromRawValue(std::string_view rawValue) {
    for (auto group : allCases())
        if (group.rawValue() == rawValue) return group;
    return std::nullopt;
}

const std::array<SatelliteGroupDefinition, 11>& SatelliteGroupDefinition::allCases() {
    static constexpr std::array<SatelliteGroupDefinition, 11> all{
        iss, starlink, stations, gpsOperational, glonassOperational, galileo,
        weather, geostationary, active, iridium, beidou};
    return all;
}

// value_ indexes the table directly, so the table's row order must follow the case numbering.
std::string_view SatelliteGroupDefinition::rawValue() const { return table[value_].rawValue; }
std::string_view SatelliteGroupDefinition::groupID() const { return table[value_].groupID; }
std::string_view SatelliteGroupDefinition::displayName() const { return table[value_].displayName; }
std::string_view SatelliteGroupDefinition::colorKey() const { return table[value_].colorKey; }

Float3 SatelliteGroupDefinition::color() const { return color(SatelliteClassification::shared()); }

Float3 SatelliteGroupDefinition::color(const SatelliteClassificationConfig& config) const {
    const auto it = config.constellationColors.find(colorKey());
    // A colour key absent from the configuration falls back to a neutral grey-blue (0.5, 0.5, 0.6)
    // instead of failing.
    if (it == config.constellationColors.end()) return Float3(0.5f, 0.5f, 0.6f);
    return Float3(it->second);
}

// Trailing slashes are stripped first, so "x/" and "x//" both become "x" before servicePath is
// appended. The ISS case asks for the single catalogue number 25544, while every other group asks
// by its group ID; for example, starlink ends in ?GROUP=starlink&FORMAT=tle.
std::string SatelliteGroupDefinition::celestrakURL(std::string_view baseAddress) const {
    while (!baseAddress.empty() && baseAddress.back() == '/') baseAddress.remove_suffix(1);
    std::string url(baseAddress);
    url += servicePath;
    if (value_ == iss) {
        url += "?CATNR=25544&FORMAT=tle";
    } else {
        url += "?GROUP=";
        url += groupID();
        url += "&FORMAT=tle";
    }
    return url;
}

} // namespace zelto
