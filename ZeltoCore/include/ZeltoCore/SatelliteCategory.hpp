#pragma once

#include "ZeltoCore/TLEElements.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zelto {

// A satellite's category from name patterns, then from its orbit (mean
// motion, inclination, altitude). Needs no configuration.
class SatelliteCategory {
public:
    enum Value { starlink, gps, glonass, galileo, weather, geostationary, chinaGEO, russiaGEO, spaceStation, iridium, other };

    constexpr SatelliteCategory(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }

    // The category whose raw value is exactly `raw`.
    static std::optional<SatelliteCategory> fromRawValue(std::string_view raw);
    static const std::array<SatelliteCategory, 11>& allCases();

    std::string_view rawValue() const;
    std::string_view displayName() const;

    // Reads the element set's meanMotion and inclination only.
    static SatelliteCategory classify(std::string_view name, const TLEElements& elements);

private:
    Value value_;
};

} // namespace zelto

// Hashes by the raw value, as equality goes (one raw value per case).
template <>
struct std::hash<zelto::SatelliteCategory> {
    size_t operator()(zelto::SatelliteCategory category) const noexcept {
        return std::hash<std::string_view>{}(category.rawValue());
    }
};
