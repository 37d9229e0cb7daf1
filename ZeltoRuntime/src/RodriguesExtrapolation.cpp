/*
 * Advances a state by rotating it about the orbit normal r×v through dt·|h|/|r|², the current
 * angular rate, which keeps the radius unchanged. A state with too little angular momentum moves
 * in a straight line instead. extrapolate returns only the position; step also turns the velocity
 * by the same rotation.
 */
#include "ZeltoRuntime/RodriguesExtrapolation.hpp"

#include <glm/geometric.hpp>

#include <cmath>

namespace zelto::RodriguesExtrapolation {
namespace {
struct Rotation {
    Float3 axis;
    float c, s;
};

// The rotation for dt, or nothing when the motion is radial or zero.
bool rotationFor(Float3 r, Float3 v, float dt, Rotation& out) {
    const Float3 h = glm::cross(r, v);
    const float hLength = glm::length(h);
    // The negated test also sends a NaN length down the straight-line path.
    if (!(hLength > minimumAngularMomentum)) return false;
    const float theta = dt * hLength / glm::dot(r, r);
    out = Rotation{h / hLength, std::cos(theta), std::sin(theta)};
    return true;
}
} // namespace

Float3 extrapolate(Float3 position, Float3 velocity, float dt) {
    Rotation rot;
    if (!rotationFor(position, velocity, dt, rot)) return position + velocity * dt;
    return rotate(position, rot.axis, rot.c, rot.s);
}

State step(Float3 position, Float3 velocity, float dt) {
    Rotation rot;
    if (!rotationFor(position, velocity, dt, rot)) return State{position + velocity * dt, velocity};
    return State{rotate(position, rot.axis, rot.c, rot.s), rotate(velocity, rot.axis, rot.c, rot.s)};
}

} // namespace zelto::RodriguesExtrapolation
