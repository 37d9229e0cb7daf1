/*
 * Tests PolylineSimplification::keptIndices, which returns the sorted indices of the points to
 * keep, given a distance tolerance and a longest allowed span between kept points. One test runs a
 * closed, jagged ring through rising tolerances. It checks each result against the tolerance,
 * against the span limit and against the previous, finer result. The other test pins exact outputs
 * for empty, tiny, straight, zigzag and repeated-point inputs.
 */
#include "ZeltoCore/PolylineSimplification.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

using namespace zelto;

namespace {

using PolylineSimplification::keptIndices;

// Distance from p to the closed segment ab, computed in double so float rounding stays out of the
// tolerance check. The projection parameter t is clamped to [0,1], and a zero-length segment falls
// back to the distance from a.
double distanceToSegment(Float3 p, Float3 a, Float3 b) {
    const Double3 ab = Double3(b) - Double3(a);
    const double length2 = glm::dot(ab, ab);
    const double t = length2 > 0 ? std::clamp(glm::dot(Double3(p) - Double3(a), ab) / length2, 0.0, 1.0) : 0.0;
    return glm::length(Double3(p) - (Double3(a) + t * ab));
}

// A ragged coastline on the unit sphere: a ring around the pole at 40 N
// whose latitude wanders by up to 3 degrees, closed like a GeoJSON ring.
std::vector<Float3> raggedRing(int count) {
    std::vector<Float3> ring;
    for (int i = 0; i < count; ++i) {
        const double lon = 2 * M_PI * i / count;
        // Latitude is 40 degrees plus a 7-cycle swing of 2 degrees and a faster product term of at
        // most 1 degree, converted to radians. Each point is mapped to a unit vector with y up.
        const double lat = (40 + 2 * std::sin(7 * lon) + std::sin(53 * lon) * std::cos(11 * lon)) * M_PI / 180;
        ring.emplace_back(std::cos(lat) * std::cos(lon), std::sin(lat), -std::cos(lat) * std::sin(lon));
    }
    // Repeating the first point closes the ring, so a count of 3000 gives 3001 points.
    ring.push_back(ring.front());
    return ring;
}

TEST(PolylineSimplification, KeepsEveryDroppedPointWithinTheToleranceAndTheLevelsNest) {
    const auto ring = raggedRing(3000);
    const float maxLength = 0.09f;
    // finer starts as every index, so the tolerance-0 level is compared against the unsimplified
    // ring.
    std::vector<std::size_t> finer(ring.size());
    for (std::size_t i = 0; i < finer.size(); ++i) finer[i] = i;
    for (float tolerance : {0.0f, 0.0002f, 0.001f, 0.004f, 0.016f}) {
        SCOPED_TRACE(tolerance);
        const auto kept = keptIndices(ring, tolerance, maxLength);
        ASSERT_GE(kept.size(), 2u);
        // The ends stay, so the ring stays closed.
        EXPECT_EQ(kept.front(), 0u);
        EXPECT_EQ(kept.back(), ring.size() - 1);
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        for (std::size_t k = 1; k < kept.size(); ++k) {
            const Float3 a = ring[kept[k - 1]], b = ring[kept[k]];
            // The span limit is checked only where points were dropped; adjacent original points
            // may lie farther apart than maxLength.
            if (kept[k] - kept[k - 1] > 1) {
                EXPECT_LE(glm::length(b - a), maxLength) << kept[k];
            }
            // Every dropped point between two kept ones must lie within the tolerance of their
            // chord. The relative slack of 1e-5 absorbs float-versus-double rounding.
            for (std::size_t i = kept[k - 1] + 1; i < kept[k]; ++i)
                ASSERT_LE(distanceToSegment(ring[i], a, b), tolerance * (1 + 1e-5)) << i;
        }
        // A coarser level keeps a part of what the finer one keeps.
        EXPECT_TRUE(std::includes(finer.begin(), finer.end(), kept.begin(), kept.end()));
        // Tolerances 0 and 0.0002 may keep everything the previous level kept, so strict shrinking
        // is required only from 0.001 upward.
        if (tolerance >= 0.001f) {
            EXPECT_LT(kept.size(), finer.size());
        }
        finer = kept;
    }
    // The coarsest level here keeps a few dozen of the 3001 points.
    EXPECT_LT(finer.size(), 200u);
}

TEST(PolylineSimplification, ShortStraightAndDegenerateLines) {
    const std::vector<Float3> straight{{0, 0, 0}, {0.01f, 0, 0}, {0.02f, 0, 0}, {0.03f, 0, 0}};
    const std::vector<Float3> zigzag{{0, 0, 0}, {0.01f, 0.01f, 0}, {0.02f, 0, 0}, {0.03f, 0.01f, 0}};
    const std::vector<Float3> same(5, Float3(1, 0, 0));
    struct Case {
        const char* what;
        std::vector<Float3> points;
        float tolerance;
        float maxLength;
        std::vector<std::size_t> kept;
    } cases[] = {
        {"nothing", {}, 0.1f, 1, {}},
        {"one point", {{1, 0, 0}}, 0.1f, 1, {0}},
        {"two points", {{1, 0, 0}, {0, 1, 0}}, 0.1f, 1, {0, 1}},
        {"straight: only the ends", straight, 0, 1, {0, 3}},
        {"straight but longer than the longest segment", straight, 0, 0.015f, {0, 1, 2, 3}},
        {"zigzag within the tolerance", zigzag, 0.02f, 1, {0, 3}},
        {"zigzag beyond it", zigzag, 0.001f, 1, {0, 1, 2, 3}},
        {"one place repeated", same, 0, 1, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty input gives no indices and one point gives index 0. A repeated single place
        // keeps only the two ends, and a straight line keeps its interior points only when
        // maxLength forces it to.
        EXPECT_EQ(keptIndices(c.points, c.tolerance, c.maxLength), c.kept);
    }
}

} // namespace
