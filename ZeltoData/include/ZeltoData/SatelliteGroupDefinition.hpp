#pragma once

#include "ZeltoCore/SatelliteClassificationConfig.hpp"
#include "ZeltoCore/Vector.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelto {

// The fixed table of satellite groups the program knows. The raw value is
// the key stored in the user's settings; the group identifier is the
// element-set service's name for the group and the catalogue's `groupID`.
class SatelliteGroupDefinition {
public:
    enum Case : uint8_t {
        iss,
        starlink,
        stations,
        gpsOperational,
        glonassOperational,
        galileo,
        weather,
        geostationary,
        active,
        iridium,
        beidou,
    };

    // Scheme and host of the element-set service; a setting, this is its default.
    static constexpr std::string_view defaultServiceBaseAddress = "https://celestrak.org";
    // Path of the service's element-set requests.
    static constexpr std::string_view servicePath = "/NORAD/elements/gp.php";

    constexpr SatelliteGroupDefinition(Case value) : value_(value) {}

    // Exact, case-sensitive match of a raw value ("gpsOperational", not "gps-ops").
    static std::optional<SatelliteGroupDefinition> fromRawValue(std::string_view rawValue);
    // The eleven groups in table order.
    static const std::array<SatelliteGroupDefinition, 11>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return groupID(); }
    std::string_view groupID() const;
    std::string_view displayName() const;
    std::string_view colorKey() const;

    // Red, green, blue of the colour the shared classification configuration
    // holds under `colorKey`; (0.5, 0.5, 0.6) when it has none.
    Float3 color() const;
    Float3 color(const SatelliteClassificationConfig& config) const;

    // The group's download request on the service at `baseAddress`.
    std::string celestrakURL(std::string_view baseAddress = defaultServiceBaseAddress) const;

    constexpr bool operator==(const SatelliteGroupDefinition&) const = default;
    // Table order, so sets of groups iterate in a fixed order.
    constexpr auto operator<=>(const SatelliteGroupDefinition&) const = default;

private:
    Case value_;
};

using SatelliteGroupSet = std::set<SatelliteGroupDefinition>;

} // namespace zelto

// Groups hash by their raw value.
template <>
struct std::hash<zelto::SatelliteGroupDefinition> {
    size_t operator()(const zelto::SatelliteGroupDefinition& group) const {
        return std::hash<std::string_view>{}(group.rawValue());
    }
};
