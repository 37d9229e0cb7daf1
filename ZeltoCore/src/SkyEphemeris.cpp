#include "ZeltoCore/SkyEphemeris.hpp"

#include "ZeltoCore/CoordinateTransforms.hpp"
#include "ZeltoCore/MeeusLunar.hpp"

#include <cmath>

namespace zelto {
namespace {
constexpr double pi = 3.141592653589793;
constexpr double degreesToRadians = pi / 180.0;

// Unit length in single precision: a reciprocal square root refined by one
// Newton step, as the GPU side normalises.
Float3 normalizeSingle(Float3 v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    const float r0 = 1.0f / std::sqrt(lengthSquared);
    const float r = r0 * (1.5f - 0.5f * lengthSquared * r0 * r0);
    return v * r;
}
} // namespace

Float3 SkyEphemeris::approximateSunDirection(double julianDate) {
    const double t = (julianDate - JulianDate::j2000) / 36525.0;
    // A negative remainder needs no correction: only its sine and cosine are used.
    const double meanLongitude = std::fmod(280.46646 + 36000.76983 * t, 360.0) * degreesToRadians;
    const double obliquity = (23.439 - 0.00013 * t) * degreesToRadians;
    const double sinL = std::sin(meanLongitude);
    // Equatorial (cos L, sin L cos e, sin L sin e) in the rendering frame (x, z, -y).
    return Float3(static_cast<float>(std::cos(meanLongitude)), static_cast<float>(sinL * std::sin(obliquity)),
                  static_cast<float>(-sinL * std::cos(obliquity)));
}

SkyEphemeris SkyEphemeris::at(Date date) {
    const double jd = JulianDate::from(date);
    SkyEphemeris result;
    // 0 - theta keeps an angle of exactly zero at +0 rather than -0.
    result.gmst = static_cast<float>(0.0 - GMST::siderealTime(jd));
    result.sunDirection = approximateSunDirection(jd);
    result.moonPosition = MeeusLunar::renderingPosition(jd);
    result.sunPosition = normalizeSingle(result.sunDirection) * sunSpriteDistance;
    return result;
}

} // namespace zelto
