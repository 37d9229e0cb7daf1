/*
 * Converts between time scales and frames: a Unix date to a Julian date and back, the Julian date
 * to Greenwich mean sidereal time, TEME to Earth-fixed by rotating about z through that angle,
 * Earth-fixed to geodetic latitude, longitude and height by fixed-point iteration, and kilometre
 * vectors to Earth radii in the rendering frame.
 */
#include "ZeltoCore/CoordinateTransforms.hpp"

#include <cmath>

namespace zelto {
namespace {
constexpr double twoPi = 2.0 * 3.141592653589793;
constexpr double eccentricitySquared = 0.0066943799901413165;  // f (2 - f)
constexpr double oneMinusE2 = 0.9933056200098587;
} // namespace

// The Unix epoch sits at Julian date 2440587.5, so unixTime 86400 gives 2440588.5; toDate below
// inverts this exactly.
double JulianDate::from(Date date) { return date.unixTime() / 86400.0 + 2440587.5; }

Date JulianDate::toDate(double julianDate) { return Date::fromUnix((julianDate - 2440587.5) * 86400.0); }

double GMST::siderealTime(double julianDate) {
    const double t = (julianDate - 2451545.0) / 36525.0;
    const double seconds = 3164400184.812866 * t + 67310.54841 + 0.093104 * t * t - 6.2e-6 * t * t * t;
    // One second of sidereal time is 1/240 of a degree (360 degrees over 86400 s); fmod keeps the
    // sign of its argument, so a negative angle is moved into [0, 2π) afterwards.
    double theta = seconds * (1.0 / 240.0) * 3.141592653589793 / 180.0;
    theta = std::fmod(theta, twoPi);
    if (theta < 0) theta += twoPi;
    return theta;
}

namespace CoordinateTransforms {

ECEFCoordinates temeToECEF(Double3 p, double julianDate) {
    const double theta = GMST::siderealTime(julianDate);
    const double c = std::cos(theta), s = std::sin(theta);
    // Rotation about z by minus theta; z is unchanged.
    return ECEFCoordinates{Double3(c * p.x + s * p.y, c * p.y - s * p.x, p.z)};
}

LLA ecefToLLA(ECEFCoordinates ecef) {
    const double x = ecef.position.x, y = ecef.position.y, z = ecef.position.z;
    const double p = std::sqrt(x * x + y * y);
    double phi = std::atan2(z, oneMinusE2 * p);
    double n = 0;
    // Ten fixed rounds starting from the geocentric guess; the returned latitude and longitude are
    // radians from atan2.
    for (int i = 0; i < 10; ++i) {
        const double s = std::sin(phi);
        n = wgs84SemiMajorAxis / std::sqrt(1.0 - eccentricitySquared * s * s);
        phi = std::atan2(z + eccentricitySquared * n * s, p);
    }
    const double c = std::cos(phi);
    // Near a pole cos φ vanishes, so the height comes from z and sin φ instead of p / cos φ.
    const double h = std::abs(c) > 1e-10 ? p / c - n : std::abs(z / std::sin(phi)) - n * oneMinusE2;
    return LLA{phi, std::atan2(y, x), h};
}

Float3 ecefToNormalized(ECEFCoordinates ecef) {
    const Double3& p = ecef.position;
    return Float3(static_cast<float>(p.x * kmToRadii), static_cast<float>(p.y * kmToRadii),
                  static_cast<float>(p.z * kmToRadii));
}

Float3 temeToRendering(Double3 p) {
    // TEME z becomes rendering y (up) and TEME y becomes rendering -z; the map is linear, so
    // velocities take it unchanged.
    return Float3(static_cast<float>(p.x * kmToRadii), static_cast<float>(p.z * kmToRadii),
                  static_cast<float>(-p.y * kmToRadii));
}

Float3 temeVelocityToRendering(Double3 v) { return temeToRendering(v); }

} // namespace CoordinateTransforms
} // namespace zelto
