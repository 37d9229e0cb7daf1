#include "ZeltoViz/ScreenScale.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelto {

float maxPixelsPerUnit(Float3 eye, Float3 target, const glm::mat4& projection, float viewportHeight, float radius) {
    constexpr float unbounded = std::numeric_limits<float>::infinity();
    const float d = glm::length(eye);
    // The nearest any point of the sphere can be.
    const float nearest = d - radius;
    if (!(nearest > 0.01f) || !(viewportHeight > 0) || !std::isfinite(d)) return unbounded;
    // A displacement e at distance r from the eye, seen at angle a off the
    // view axis, moves at most e f / (r cos^2 a) pixels (f: pixels per unit
    // of tangent). The sphere lies within its cone around the direction of
    // its centre, and what matters lies within the view's corners.
    const Float3 axis = target - eye;
    const float axisLength = glm::length(axis);
    const float towardsCentre =
        axisLength > 0 ? std::acos(std::clamp(glm::dot(axis / axisLength, -eye / d), -1.0f, 1.0f)) : 0.0f;
    const float cone = std::asin(std::min(1.0f, radius / d));
    const float corner = std::atan(std::sqrt(1.0f / (projection[0][0] * projection[0][0]) +
                                             1.0f / (projection[1][1] * projection[1][1])));
    const float cosine = std::cos(std::min(towardsCentre + cone, corner));
    return 0.5f * viewportHeight * projection[1][1] / (nearest * cosine * cosine);
}

} // namespace zelto
