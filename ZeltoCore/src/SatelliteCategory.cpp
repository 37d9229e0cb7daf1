/*
 * Names the satellite categories and sorts a satellite into one of them from its uppercased name
 * and its orbit. Name rules run first, in a fixed order, then mean-motion bands near one
 * revolution per day, then windows of altitude and inclination. The first match wins, and anything
 * that matches nothing is other.
 */
#include "ZeltoCore/SatelliteCategory.hpp"

#include "ZeltoCore/TextCase.hpp"

#include "NameRules.hpp"

#include <cmath>
#include <numbers>

namespace zelto {
namespace {

using namerules::containsAny;

struct Names {
    std::string_view raw, display;
};

// rawValue and displayName index this table with value_, so its rows must follow the value_
// numbering.
constexpr Names kNames[] = {
    {"starlink", "Starlink"},       {"gps", "GPS"},
    {"glonass", "GLONASS"},         {"galileo", "Galileo"},
    {"weather", "Weather"},         {"geostationary", "Geostationary"},
    {"chinaGEO", "China GEO"},      {"russiaGEO", "Russia GEO"},
    {"spaceStation", "Space Station"}, {"iridium", "Iridium"},
    {"other", "Other"},
};

constexpr double kEarthMu = 398600.4418;          // km^3/s^2
constexpr double kEquatorialRadiusKm = 6378.137;  // WGS-84

// Circular-orbit altitude from the mean motion; 0 when the motion is not positive.
double altitudeKm(double meanMotion) {
    // Converts revolutions per day to radians per second, then takes a = cbrt(mu / n²). For
    // example, 15.5 rev/day gives n ≈ 1.127e-3 rad/s, a ≈ 6796 km and an altitude of about 418 km.
    const double n = meanMotion * 2.0 * std::numbers::pi / 86400.0;
    // Written as a negated comparison so that NaN also returns 0.
    if (!(n > 0)) return 0;
    return std::cbrt(kEarthMu / (n * n)) - kEquatorialRadiusKm;
}

bool near(double value, double centre, double tolerance) { return std::fabs(value - centre) < tolerance; }

bool isGlonassOrbit(const TLEElements& e) {
    const double n = e.meanMotion * 2.0 * std::numbers::pi / 86400.0;
    if (!(n > 0)) return false;
    return near(altitudeKm(e.meanMotion), 19100, 2000) && near(e.inclination, 64.8, 3);
}

} // namespace

// A linear search over allCases; an unknown string gives nullopt.
std::optional<SatelliteCategory> SatelliteCategory::fromRawValue(std::string_view raw) {
    for (const SatelliteCategory c : allCases())
        if (c.rawValue() == raw) return c;
    return std::nullopt;
}

const std::array<SatelliteCategory, 11>& SatelliteCategory::allCases() {
    static constexpr std::array<SatelliteCategory, 11> cases{
        starlink, gps, glonass, galileo, weather, geostationary, chinaGEO, russiaGEO, spaceStation, iridium, other};
    return cases;
}

std::string_view SatelliteCategory::rawValue() const { return kNames[value_].raw; }
std::string_view SatelliteCategory::displayName() const { return kNames[value_].display; }

SatelliteCategory SatelliteCategory::classify(std::string_view name, const TLEElements& elements) {
    const std::string upper = text::uppercased(name);
    const double mm = elements.meanMotion;
    const double inc = elements.inclination;

    if (containsAny(upper, {"STARLINK"})) return starlink;
    if (namerules::isGpsName(upper)) return gps;
    if (containsAny(upper, {"GLONASS"})) return glonass;
    // For this name a match alone is not enough; the orbit must also fit the windows that
    // isGlonassOrbit checks.
    if (containsAny(upper, {"COSMOS"}) && isGlonassOrbit(elements)) return glonass;
    if (containsAny(upper, {"GALILEO", "GSAT"})) return galileo;
    if (containsAny(upper, {"IRIDIUM"})) return iridium;
    if (namerules::isStationName(upper)) return spaceStation;
    if (namerules::isWeatherName(upper)) return weather;
    if (0.8 < mm && mm < 1.2) {
        if (namerules::isChineseGeoName(upper)) return chinaGEO;
        if (namerules::isRussianGeoName(upper)) return russiaGEO;
    }
    if (0.9 < mm && mm < 1.1 && inc < 5) return geostationary;

    const double alt = altitudeKm(mm);
    // These are orbit-only windows for satellites whose names matched nothing. For example, 2.0056
    // rev/day gives about 20180 km, which at 55° inclination falls in the first window.
    if (near(inc, 55, 5) && near(alt, 20200, 2000)) return gps;
    if (near(inc, 64.8, 3) && near(alt, 19100, 2000)) return glonass;
    if (near(inc, 56, 3) && near(alt, 23222, 2000)) return galileo;
    if (near(inc, 86.4, 2) && near(alt, 780, 200)) return iridium;
    return other;
}

} // namespace zelto
