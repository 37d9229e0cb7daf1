#include "ZeltoCore/PolylineSimplification.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <limits>
#include <tuple>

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

std::vector<float> keepingTolerances(std::span<const Float3> points, float maxSegmentLength) {
    constexpr float always = std::numeric_limits<float>::infinity();
    const std::size_t n = points.size();
    std::vector<float> values(n, 0.0f);
    if (n == 0) return values;
    values.front() = values.back() = always;
    // Douglas-Peucker down to no tolerance, noting where each split would
    // stop: a span is split at its farthest point while that point lies
    // beyond the tolerance, or while the span's chord is too long (a long
    // chord of a curved outline cuts below the surface it follows). The
    // split point is the same at every tolerance, so a point is kept while
    // its own split and every split above it are. An explicit stack: a ring
    // of thousands of points would otherwise recurse as deep.
    std::vector<std::tuple<std::size_t, std::size_t, float>> spans{{0, n - 1, always}};
    while (!spans.empty()) {
        const auto [first, last, above] = spans.back();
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
        const float own = glm::length(b - a) > maxSegmentLength ? always : static_cast<float>(farthest);
        // Nothing left to split at any tolerance: the points stay dropped.
        if (!(own > 0.0f)) continue;
        values[split] = std::min(own, above);
        spans.emplace_back(first, split, values[split]);
        spans.emplace_back(split, last, values[split]);
    }
    return values;
}

std::vector<std::size_t> keptIndices(std::span<const Float3> points, float tolerance, float maxSegmentLength) {
    const auto values = keepingTolerances(points, maxSegmentLength);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] > tolerance) kept.push_back(i);
    return kept;
}

} // namespace zelto::PolylineSimplification
