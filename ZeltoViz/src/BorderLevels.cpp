#include "ZeltoViz/BorderLevels.hpp"

#include "ZeltoCore/PolylineSimplification.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// The outline lies on a shell of this radius (its polar radius is smaller).
constexpr float outlineRadius = 1.002f;

} // namespace

BorderLevels::BorderLevels(const std::vector<Polyline>& full) {
    levels_.resize(tolerances.size());
    levels_[0] = full;
    for (auto& level : levels_) level.reserve(full.size());
    std::vector<Float3> positions;
    for (const auto& line : full) {
        positions.clear();
        for (const auto& p : line) positions.push_back(p.position);
        const auto values = PolylineSimplification::keepingTolerances(positions, maxSegmentLength);
        for (std::size_t l = 1; l < tolerances.size(); ++l) {
            auto& simplified = levels_[l].emplace_back();
            for (std::size_t i = 0; i < line.size(); ++i)
                if (values[i] > tolerances[l]) simplified.push_back(line[i]);
        }
    }
}

std::size_t BorderLevels::levelFor(Float3 eye, Float3 target, const glm::mat4& projection, float viewportHeight) {
    const float d = glm::length(eye);
    // The nearest any outline point can be.
    const float nearest = d - outlineRadius;
    if (!(nearest > 0.01f) || !(viewportHeight > 0) || !std::isfinite(d)) return 0;
    // A displacement e at distance r from the eye, seen at angle a off the
    // view axis, moves at most e f / (r cos^2 a) pixels (f: pixels per unit
    // of tangent). The outline lies within the globe's cone around the
    // direction of the Earth's centre, and what matters lies within the
    // view's corners.
    const Float3 axis = target - eye;
    const float axisLength = glm::length(axis);
    const float towardsCentre =
        axisLength > 0 ? std::acos(std::clamp(glm::dot(axis / axisLength, -eye / d), -1.0f, 1.0f)) : 0.0f;
    const float globe = std::asin(std::min(1.0f, outlineRadius / d));
    const float corner = std::atan(std::sqrt(1.0f / (projection[0][0] * projection[0][0]) +
                                             1.0f / (projection[1][1] * projection[1][1])));
    const float offAxis = std::min(towardsCentre + globe, corner);
    const float cosine = std::cos(offAxis);
    const float pixelsPerUnit = 0.5f * viewportHeight * projection[1][1] / (nearest * cosine * cosine);
    const float allowed = 0.5f / pixelsPerUnit;
    std::size_t level = 0;
    while (level + 1 < tolerances.size() && tolerances[level + 1] <= allowed) ++level;
    return level;
}

} // namespace zelto
