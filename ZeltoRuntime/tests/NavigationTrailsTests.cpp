#include "ZeltoRuntime/GPSTrailTrack.hpp"
#include "ZeltoRuntime/RodriguesExtrapolation.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>

using namespace zelto;

namespace {
constexpr float twoPi = 6.2831853f;

// A circular equatorial-plane orbit in the rendering frame (y is the pole):
// radius 4.16 Earth radii, about the GPS altitude.
Float3 orbitR() { return Float3(4.16f, 0.0f, 0.0f); }
Float3 orbitV() { return Float3(0.0f, 0.0f, -0.000605f); }

void expectNear(Float3 a, Float3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST(RodriguesExtrapolation, TurnsAboutTheOrbitNormalKeepingTheRadius) {
    const Float3 r = orbitR(), v = orbitV();
    const float omega = glm::length(glm::cross(r, v)) / glm::dot(r, r);
    const float quarter = (twoPi / 4) / omega;

    const auto s = RodriguesExtrapolation::step(r, v, quarter);
    // A quarter turn moves the point to where the velocity pointed.
    expectNear(s.position, Float3(0, 0, -4.16f), 1e-4f);
    expectNear(s.velocity, Float3(-0.000605f, 0, 0), 1e-7f);
    EXPECT_NEAR(glm::length(s.position), 4.16f, 1e-5f);
    expectNear(RodriguesExtrapolation::extrapolate(r, v, quarter), s.position, 0.0f);

    // A full period returns to the start; negative time goes backwards.
    expectNear(RodriguesExtrapolation::extrapolate(r, v, twoPi / omega), r, 1e-4f);
    expectNear(RodriguesExtrapolation::extrapolate(r, v, -quarter), Float3(0, 0, 4.16f), 1e-4f);
}

TEST(RodriguesExtrapolation, RadialOrZeroMotionIsLinear) {
    const Float3 r(2, 0, 0);
    for (const Float3 v : {Float3(0.001f, 0, 0), Float3(0, 0, 0)}) {
        const auto s = RodriguesExtrapolation::step(r, v, 100);
        EXPECT_EQ(s.position, r + v * 100.0f);
        EXPECT_EQ(s.velocity, v);
        EXPECT_EQ(RodriguesExtrapolation::extrapolate(r, v, 100), r + v * 100.0f);
    }
}

TEST(NavigationTrails, BuildStepsAlongTheOrbitWithFallingProgress) {
    const Float4 color(0.1f, 0.2f, 0.3f, 0.4f);
    const auto trail = NavigationTrails::build(orbitR(), orbitV(), 5, -120.0f, color);
    ASSERT_EQ(trail.track.points.size(), 5u);
    EXPECT_EQ(trail.track.progress, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(trail.track.points.front(), orbitR());
    EXPECT_EQ(trail.track.color, color);
    expectNear(trail.info.axis, Float3(0, 1, 0), 1e-6f);
    EXPECT_NEAR(trail.info.omega, 0.000605f / 4.16f, 1e-9f);
    // Behind the satellite: the second point is where it was 120 s ago.
    expectNear(trail.track.points[1], RodriguesExtrapolation::extrapolate(orbitR(), orbitV(), -120.0f), 1e-6f);
    for (const Float3& p : trail.track.points) EXPECT_NEAR(glm::length(p), 4.16f, 1e-4f);
}

TEST(NavigationTrails, DegenerateStepCountsAndRadialMotion) {
    const Float4 color(1.0f);
    // No points for a count of zero or below; the orbit is still described.
    for (int64_t steps : {int64_t{0}, int64_t{-3}}) {
        const auto trail = NavigationTrails::build(orbitR(), orbitV(), steps, -120.0f, color);
        EXPECT_TRUE(trail.track.points.empty());
        EXPECT_TRUE(trail.track.progress.empty());
    }
    // One point: the satellite itself, at full progress (not 0/0).
    const auto single = NavigationTrails::build(orbitR(), orbitV(), 1, -120.0f, color);
    EXPECT_EQ(single.track.points, std::vector<Float3>{orbitR()});
    EXPECT_EQ(single.track.progress, std::vector<float>{1.0f});

    // Radial motion: default axis, no rotation rate, straight-line steps.
    const auto radial = NavigationTrails::build(Float3(2, 0, 0), Float3(0.001f, 0, 0), 3, 10.0f, color);
    EXPECT_EQ(radial.info, (TrackOrbitalInfo{Float3(0, 1, 0), 0.0f}));
    EXPECT_EQ(radial.track.points,
              (std::vector<Float3>{Float3(2, 0, 0), Float3(2.01f, 0, 0), Float3(2.02f, 0, 0)}));
}

TEST(NavigationTrails, ExtrapolateMovesCopiesOnly) {
    const Float4 color(1.0f);
    const auto a = NavigationTrails::build(orbitR(), orbitV(), 4, -120.0f, color);
    const auto radial = NavigationTrails::build(Float3(2, 0, 0), Float3(0.001f, 0, 0), 3, 10.0f, color);
    const std::vector<GPSTrailTrack> base{a.track, radial.track, a.track};
    // The third trail has no info entry and stays put.
    const std::vector<TrackOrbitalInfo> info{a.info, radial.info};

    std::vector<GPSTrailTrack> moved;
    NavigationTrails::extrapolate(base, info, 0.0f, moved);
    EXPECT_EQ(moved, base);

    const float quarter = (twoPi / 4) / a.info.omega;
    NavigationTrails::extrapolate(base, info, quarter, moved);
    ASSERT_EQ(moved.size(), 3u);
    expectNear(moved[0].points[0], Float3(0, 0, -4.16f), 1e-4f);
    // A quarter turn about +y takes (x, y, z) to (z, y, -x), for every point.
    for (size_t j = 0; j < base[0].points.size(); ++j) {
        const Float3 p = base[0].points[j];
        expectNear(moved[0].points[j], Float3(p.z, p.y, -p.x), 1e-4f);
    }
    EXPECT_EQ(moved[0].progress, base[0].progress);
    EXPECT_EQ(moved[1], base[1]);
    EXPECT_EQ(moved[2], base[2]);

    // Backwards, then a full period: back where it started.
    NavigationTrails::extrapolate(base, info, -quarter, moved);
    expectNear(moved[0].points[0], Float3(0, 0, 4.16f), 1e-4f);
    NavigationTrails::extrapolate(base, info, twoPi / a.info.omega, moved);
    for (size_t j = 0; j < base[0].points.size(); ++j) expectNear(moved[0].points[j], base[0].points[j], 1e-4f);
}
