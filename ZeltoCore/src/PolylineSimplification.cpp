#include "ZeltoCore/PolylineSimplification.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <utility>

namespace zelto::PolylineSimplification {

namespace {

// Distance from p to the segment ab; a segment of no length is its point
// (the two ends of a closed ring).
double distanceToSegment(const Double3& p, const Double3& a, const Double3& b) {
    const Double3 ab = b - a;
    const double length2 = glm::dot(ab, ab);
    const double t = length2 > 0 ? std::clamp(glm::dot(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    return glm::length(p - (a + t * ab));
}

} // namespace

std::vector<std::size_t> keptIndices(std::span<const Float3> points, float tolerance, float maxSegmentLength) {
    const std::size_t n = points.size();
    std::vector<std::size_t> kept;
    if (n < 3) {
        for (std::size_t i = 0; i < n; ++i) kept.push_back(i);
        return kept;
    }
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    // An explicit stack of spans: a ring of thousands of points would
    // otherwise recurse as deep.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last - first < 2) continue;
        const Double3 a(points[first]), b(points[last]);
        double farthest = -1;
        std::size_t split = first + 1;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = distanceToSegment(Double3(points[i]), a, b);
            if (d > farthest) {
                farthest = d;
                split = i;
            }
        }
        // A long chord of a curved outline cuts below the surface it follows:
        // it is split even when the points beside it are near enough.
        if (farthest <= tolerance && glm::length(b - a) <= maxSegmentLength) continue;
        keep[split] = true;
        spans.emplace_back(first, split);
        spans.emplace_back(split, last);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) kept.push_back(i);
    return kept;
}

} // namespace zelto::PolylineSimplification
