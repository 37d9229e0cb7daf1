#pragma once

#include <cstdint>
#include <vector>

namespace zelto::detail {

// A slightly flattened sphere: 8 floats a vertex (position, unit normal,
// texture u and v), ring by ring from the north pole, and three 32-bit
// indices a triangle, wound clockwise seen from outside.
struct SphereMesh {
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};

SphereMesh generateSphere(int latitudeRings, int longitudeSegments, float radius = 1.0f);

} // namespace zelto::detail
