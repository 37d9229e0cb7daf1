/*
 * Interpolates a trajectory's timed position and velocity states with cubic Hermite curves and
 * converts the result to the rendering frame in Earth radii. The constructor passes the states
 * through orderedStates and copies their times into epochs_ for a binary search. interpolate
 * returns nothing outside the covered span.
 */
#include "ZeltoCore/TrajectoryInterpolator.hpp"

#include <cmath>

namespace zelto {

namespace {

constexpr double earthRadiusKm = 6378.137;

// Equatorial (x, y, z) to the rendering frame (x, z, -y), in Earth radii.
Float3 toRendering(double x, double y, double z) {
    return Float3(static_cast<float>(x / earthRadiusKm), static_cast<float>(z / earthRadiusKm),
                  static_cast<float>(-y / earthRadiusKm));
}

} // namespace

TrajectoryInterpolator::TrajectoryInterpolator(MissionTrajectory trajectory) : trajectory_(std::move(trajectory)) {
    // epochs_ is filled after the ordering, so epochs_[k] always belongs to states[k].
    trajectory_.states = orderedStates(std::move(trajectory_.states));
    epochs_.reserve(trajectory_.states.size());
    for (const TrajectoryState& s : trajectory_.states) epochs_.push_back(s.t);
}

std::optional<InterpolatedState> TrajectoryInterpolator::interpolate(Date date) const {
    const double t = date.unixTime();
    const size_t n = epochs_.size();
    if (n < 2 || !std::isfinite(t) || t < epochs_.front() || t > epochs_.back()) return std::nullopt;

    // Smallest k in [1, n-1] with epochs[k] >= t.
    size_t low = 1, high = n - 1;
    // Finds the bracketing pair: with epochs 0, 10, 20, t = 15 gives low 2, and t = 10 or t = 0
    // gives low 1.
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (t > epochs_[mid]) low = mid + 1;
        else high = mid;
    }
    const TrajectoryState& a = trajectory_.states[low - 1];
    const TrajectoryState& b = trajectory_.states[low];
    const double h = b.t - a.t;

    double p[3], v[3];
    const double pa[3] = {a.x, a.y, a.z}, va[3] = {a.vx, a.vy, a.vz};
    const double pb[3] = {b.x, b.y, b.z}, vb[3] = {b.vx, b.vy, b.vz};
    // Equal epochs (h == 0) would divide by zero, so the earlier state is returned as it is.
    if (h > 0) {
        const double s = (t - a.t) / h, s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = (s3 - 2 * s2 + s) * h;
        const double h01 = -2 * s3 + 3 * s2, h11 = (s3 - s2) * h;
        // Exact time derivatives of the basis above.
        const double d00 = (6 * s2 - 6 * s) / h, d10 = 3 * s2 - 4 * s + 1;
        const double d01 = (6 * s - 6 * s2) / h, d11 = 3 * s2 - 2 * s;
        for (int i = 0; i < 3; ++i) {
            p[i] = h00 * pa[i] + h10 * va[i] + h01 * pb[i] + h11 * vb[i];
            v[i] = d00 * pa[i] + d10 * va[i] + d01 * pb[i] + d11 * vb[i];
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            p[i] = pa[i];
            v[i] = va[i];
        }
    }
    return InterpolatedState{toRendering(p[0], p[1], p[2]), toRendering(v[0], v[1], v[2])};
}

} // namespace zelto
