#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/Vector.hpp"

// Frames, time scales and the conversions between them.
//
// The rendering frame: Earth-centred, +y to the north pole; an equatorial
// point (x, y, z) becomes (x, z, -y), in Earth radii of 6378.137 km, floats.
namespace zelto {

// Geodetic position on the WGS-84 ellipsoid.
struct LLA {
    double latitude = 0;   // radians
    double longitude = 0;  // radians, east of Greenwich
    double altitude = 0;   // km above the ellipsoid

    double latitudeDegrees() const { return latitude * 180.0 / 3.141592653589793; }
    double longitudeDegrees() const { return longitude * 180.0 / 3.141592653589793; }
    bool operator==(const LLA&) const = default;
};

// Earth-centred, Earth-fixed position in km.
struct ECEFCoordinates {
    Double3 position{0.0};
    bool operator==(const ECEFCoordinates&) const = default;
};

namespace JulianDate {
inline constexpr double j2000 = 2451545.0;
double from(Date date);
Date toDate(double julianDate);
} // namespace JulianDate

namespace GMST {
// Greenwich mean sidereal time (IAU 1982), radians in [0, 2pi).
double siderealTime(double julianDate);
} // namespace GMST

namespace CoordinateTransforms {
inline constexpr double wgs84SemiMajorAxis = 6378.137;
inline constexpr double wgs84Flattening = 0.0033528106647474805;
inline constexpr double wgs84SemiMinorAxis = 6356.752314245179;
inline constexpr double wgs84PolarScale = 0.9966471893352525;
// Single-precision polar scale for flattening the drawn globe.
inline constexpr float drawnPolarScale = 0.9966472f;
// Kilometres to rendering-frame Earth radii.
inline constexpr double kmToRadii = 1.0 / 6378.137;

ECEFCoordinates temeToECEF(Double3 position, double julianDate);
LLA ecefToLLA(ECEFCoordinates ecef);
// Scales by 1/6378.137 without swapping axes.
Float3 ecefToNormalized(ECEFCoordinates ecef);
Float3 temeToRendering(Double3 positionKm);
Float3 temeVelocityToRendering(Double3 velocityKmPerSecond);
} // namespace CoordinateTransforms

} // namespace zelto
