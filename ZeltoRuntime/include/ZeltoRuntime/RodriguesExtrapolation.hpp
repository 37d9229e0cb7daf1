#pragma once

#include "ZeltoCore/Vector.hpp"

// Moves a point along its orbit by turning it about the orbit normal (r x v)
// at the rate |r x v| / |r|^2. Exact for circular orbits, and it keeps the
// distance from the Earth's centre. Single precision, pure.
namespace zelto::RodriguesExtrapolation {

// Below this |r x v| the motion counts as radial (or none) and is linear.
inline constexpr float minimumAngularMomentum = 1e-10f;

struct State {
    Float3 position;
    Float3 velocity;
};

Float3 extrapolate(Float3 position, Float3 velocity, float dt);

// The moved position, and the velocity turned by the same rotation.
State step(Float3 position, Float3 velocity, float dt);

// x turned about the unit axis k by the angle whose cosine is c and sine s.
inline Float3 rotate(Float3 x, Float3 k, float c, float s) {
    const Float3 kx(k.y * x.z - k.z * x.y, k.z * x.x - k.x * x.z, k.x * x.y - k.y * x.x);
    const float kdx = k.x * x.x + k.y * x.y + k.z * x.z;
    return x * c + kx * s + k * (kdx * (1.0f - c));
}

} // namespace zelto::RodriguesExtrapolation
