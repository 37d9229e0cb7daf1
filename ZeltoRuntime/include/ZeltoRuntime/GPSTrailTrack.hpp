#pragma once

#include "ZeltoCore/Vector.hpp"

#include <cstdint>
#include <vector>

namespace zelto {

// One navigation satellite's orbit trail. points and progress always have the
// same length; the first point is the satellite at the snapshot.
struct GPSTrailTrack {
    std::vector<Float3> points;   // rendering frame, Earth radii
    std::vector<float> progress;  // 1 at the first point, falling to 0 at the last
    Float4 color{0.0f};

    bool operator==(const GPSTrailTrack&) const = default;
};

// What it takes to move one trail along its orbit.
struct TrackOrbitalInfo {
    Float3 axis{0.0f, 1.0f, 0.0f};  // unit orbit normal
    float omega = 0;                // radians per second about axis

    bool operator==(const TrackOrbitalInfo&) const = default;
};

namespace NavigationTrails {

// The trail of a satellite at r with velocity v: `steps` points, stepDt
// seconds apart along the orbit (into the past when negative), and the
// rotation that moves it. steps of 0 or less gives an empty trail.
struct Trail {
    GPSTrailTrack track;
    TrackOrbitalInfo info;
};
Trail build(Float3 r, Float3 v, int64_t steps, float stepDt, Float4 color);

// moved = the base trails turned about their orbit normals by omega * dt.
// Trails beyond the info list, or with omega 0, are copied unchanged. moved's
// storage is reused from frame to frame.
void extrapolate(const std::vector<GPSTrailTrack>& base, const std::vector<TrackOrbitalInfo>& info, float dt,
                 std::vector<GPSTrailTrack>& moved);

} // namespace NavigationTrails

} // namespace zelto
