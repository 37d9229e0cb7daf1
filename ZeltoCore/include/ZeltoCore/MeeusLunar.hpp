#pragma once

#include "ZeltoCore/Vector.hpp"

namespace zelto {

// The Moon's geocentric place for one instant.
struct MoonPosition {
    double rightAscension = 0; // radians, -pi..pi, mean equator and equinox of date
    double declination = 0;    // radians
    double distance = 0;       // Earth centre to Moon centre, km
    double phaseAngle = 0;     // Sun-Moon-Earth angle, radians, 0..pi
    double illumination = 0;   // lit fraction of the disc, 0..1
};

// Meeus's lunar theory (Astronomical Algorithms, ch. 47), truncated to its
// largest periodic terms: good to a few hundredths of a degree, which is far
// below what a drawn Moon can show. Pure functions of the Julian date.
namespace MeeusLunar {

MoonPosition position(double julianDate);
// Earth-fixed equatorial frame (x to Greenwich, z north), km.
Double3 ecefPosition(double julianDate);
// The Earth-fixed position in Earth radii, axes unchanged.
Float3 normalizedPosition(double julianDate);
// Inertial position in the rendering frame (x, z, -y), Earth radii.
Float3 renderingPosition(double julianDate);

} // namespace MeeusLunar
} // namespace zelto
