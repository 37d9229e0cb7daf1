/*
 * Builds a navigation satellite's trail by stepping its state forward with the rotation
 * extrapolation, and moves whole sets of trails through time by rotating each trail's points about
 * its orbit normal. build records that normal and angular rate alongside the trail; extrapolate
 * reads them by the same index as the trails.
 */
#include "ZeltoRuntime/GPSTrailTrack.hpp"
#include "ZeltoRuntime/RodriguesExtrapolation.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto::NavigationTrails {

Trail build(Float3 r, Float3 v, int64_t steps, float stepDt, Float4 color) {
    Trail trail;
    trail.track.color = color;
    const Float3 h = glm::cross(r, v);
    const float hLength = glm::length(h);
    if (hLength > RodriguesExtrapolation::minimumAngularMomentum) {
        // The unit orbit normal r×v and the rate |h|/|r|²; a radial or zero motion leaves info
        // default-constructed.
        trail.info = TrackOrbitalInfo{h / hLength, hLength / glm::dot(r, r)};
    }
    if (steps <= 0) return trail;

    const auto count = static_cast<size_t>(steps);
    trail.track.points.reserve(count);
    trail.track.progress.reserve(count);
    // A single point is the satellite itself: full progress, not 0/0.
    const float lastIndex = static_cast<float>(steps - 1);
    for (int64_t j = 0; j < steps; ++j) {
        trail.track.points.push_back(r);
        // Progress fades from 1 at the satellite to 0 at the far end: with 5 steps it reads 1,
        // 0.75, 0.5, 0.25, 0.
        trail.track.progress.push_back(steps == 1 ? 1.0f : 1.0f - static_cast<float>(j) / lastIndex);
        const auto next = RodriguesExtrapolation::step(r, v, stepDt);
        r = next.position;
        v = next.velocity;
    }
    return trail;
}

void extrapolate(const std::vector<GPSTrailTrack>& base, const std::vector<TrackOrbitalInfo>& info, float dt,
                 std::vector<GPSTrailTrack>& moved) {
    // Always starts again from the base copy, so dt is the offset from the trails' build time, not
    // from the last call.
    moved = base;
    if (base.empty() || dt == 0.0f) return;
    // Tracks beyond the info list are copied unmoved.
    const size_t count = std::min(moved.size(), info.size());
    for (size_t i = 0; i < count; ++i) {
        const TrackOrbitalInfo& orbit = info[i];
        // A rate that is not positive, NaN included, leaves the track as copied.
        if (!(orbit.omega > 0.0f) || moved[i].points.empty()) continue;
        const float theta = orbit.omega * dt;
        const float c = std::cos(theta), s = std::sin(theta);
        for (Float3& p : moved[i].points) p = RodriguesExtrapolation::rotate(p, orbit.axis, c, s);
    }
}

} // namespace zelto::NavigationTrails
