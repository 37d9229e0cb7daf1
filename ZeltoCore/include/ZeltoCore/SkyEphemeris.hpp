#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/Vector.hpp"

namespace zelto {

// The sky for one instant, in the rendering frame: how far the Earth has
// turned, where the Sun shines from and where the Moon is. Pure functions of
// the date; safe from any thread.
struct SkyEphemeris {
    // The Sun is drawn as a sphere of this radius, this far from the Earth's
    // centre (Earth radii): the farthest thing in the scene.
    static constexpr float sunSpriteDistance = 450.0f;
    static constexpr float sunSpriteRadius = 18.0f;

    // Earth rotation for the renderer: the Greenwich mean sidereal angle with
    // its sign inverted, in (-2pi, 0]. Hand it to the renderer as it is.
    float gmst = 0;
    Float3 sunDirection{0.0f};  // unit vector Earth -> Sun
    Float3 moonPosition{0.0f};  // Earth radii
    Float3 sunPosition{0.0f};   // the Sun sprite, sunSpriteDistance out along sunDirection

    static SkyEphemeris at(Date date);
    // Mean-longitude Sun (no equation of centre), rendering frame.
    static Float3 approximateSunDirection(double julianDate);
};

} // namespace zelto
