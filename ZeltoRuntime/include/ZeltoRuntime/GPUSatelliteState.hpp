#pragma once

#include "ZeltoCore/Vector.hpp"

#include <cstddef>

namespace zelto {

// One satellite as the GPU extrapolation kernel reads it. The renderer's
// SatelliteState has this same 64-byte layout (every three-float vector in a
// 16-byte slot); the host copies one into the other field by field.
struct alignas(16) GPUSatelliteState {
    Float3 position{0.0f};  // rendering frame, Earth radii
    float padding0 = 0;
    Float3 velocity{0.0f};  // Earth radii per second
    float padding1 = 0;
    float size = 0;         // dot size
    float padding2[3] = {0, 0, 0};
    Float4 color{0.0f};     // RGBA

    GPUSatelliteState() = default;
    GPUSatelliteState(Float3 position, Float3 velocity, float size, Float4 color)
        : position(position), velocity(velocity), size(size), color(color) {}
};

static_assert(sizeof(GPUSatelliteState) == 64);
static_assert(alignof(GPUSatelliteState) == 16);
static_assert(offsetof(GPUSatelliteState, position) == 0);
static_assert(offsetof(GPUSatelliteState, velocity) == 16);
static_assert(offsetof(GPUSatelliteState, size) == 32);
static_assert(offsetof(GPUSatelliteState, color) == 48);

} // namespace zelto
