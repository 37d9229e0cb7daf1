#pragma once

#include "ZeltoCore/Vector.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace zelto::PolylineSimplification {

// The points of a polyline that a Douglas-Peucker pass keeps, as ascending
// indices: every point left out lies within `tolerance` (straight-line
// distance, in the points' unit) of the segment between the kept points on
// either side of it, and no kept segment that passes over left-out points is
// longer than `maxSegmentLength`. The first and last points are always
// kept, so a closed ring stays closed. A larger tolerance keeps a subset of
// what a smaller one keeps. Fewer than three points are all kept.
std::vector<std::size_t> keptIndices(std::span<const Float3> points, float tolerance, float maxSegmentLength);

// For every point, the tolerance below which keptIndices keeps it (infinite
// for the ends): one pass serves every level of detail, since the levels
// nest. A point is kept at tolerance t when its value is greater than t.
std::vector<float> keepingTolerances(std::span<const Float3> points, float maxSegmentLength);

} // namespace zelto::PolylineSimplification
