#include "ZeltoViz/ArcballCamera.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/SkyEphemeris.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto {
namespace {

// A camera on a hand-driven media clock.
struct ClockedCamera {
    double now = 100.0;
    ArcballCamera camera{5.0f, 0.0f, 0.0f, [this] { return now; }};
};

const CameraConfig& config() { return SatelliteClassification::shared().cameraConfig; }

TEST(ArcballCamera, EyeViewAndProjectionFollowThePose) {
    ClockedCamera c;
    c.camera.setAzimuthElevation(0.5f, 0.3f);
    c.camera.lookTarget = {0.1f, 0.2f, 0.3f};
    const Float3 eye = c.camera.eyePosition();
    EXPECT_NEAR(glm::length(eye - c.camera.lookTarget), 5.0f, 1e-5f);
    // The view maps the eye to the origin and the target straight ahead.
    const glm::mat4 view = c.camera.viewMatrix();
    EXPECT_LT(glm::length(Float3(view * glm::vec4(eye, 1))), 1e-5f);
    const glm::vec4 ahead = view * glm::vec4(c.camera.lookTarget, 1);
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    EXPECT_NEAR(ahead.z, -5.0f, 1e-5f);

    // Depth runs 0..1 between the planes; the near plane follows the height
    // measured from the Earth's centre.
    auto nearPlane = [&](float height) {
        c.camera.lookTarget = Float3(0);
        c.camera.distance = 1.0f + height;
        const glm::mat4 p = c.camera.projectionMatrix(1.5f);
        EXPECT_NEAR(p[0][0], 2.4142136f / 1.5f, 1e-6f);
        return p[3][2] / p[2][2];  // = near
    };
    EXPECT_NEAR(nearPlane(0.05f), 0.0025f, 1e-6f);
    EXPECT_NEAR(nearPlane(0.1f), 0.01f, 1e-6f);
    EXPECT_NEAR(nearPlane(3.0f), 0.01f, 1e-6f);
    EXPECT_NEAR(nearPlane(0.001f), 0.0001f, 1e-7f);
}

// Depth (0..1) of a point `viewDistance` straight ahead.
float depthAhead(const glm::mat4& p, float viewDistance) {
    const glm::vec4 clip = p * glm::vec4(0, 0, -viewDistance, 1);
    return clip.z / clip.w;
}

// How far apart two points straight ahead, near `viewDistance`, must lie for
// a 32-bit float depth buffer to tell them apart.
double depthStep(const glm::mat4& p, float viewDistance) {
    // depth = -p22 + p32 / distance
    const float depth = depthAhead(p, viewDistance);
    const auto distanceAt = [&](float d) { return double(p[3][2]) / (double(d) + double(p[2][2])); };
    return distanceAt(depth) - distanceAt(std::nextafter(depth, 0.0f));
}

// From every distance the camera allows, the far plane lies behind the whole
// of the Sun's sphere, even with the Earth between them; the depth steps at
// the globe stay what they were with the far plane at its floor (close in,
// the projection is the very one it was).
TEST(ArcballCamera, TheFarPlaneTakesInTheSunFromEveryDistanceAndTheGlobeKeepsItsDepthSteps) {
    ClockedCamera c;
    const float sunCentre = SkyEphemeris::sunSpriteDistance;
    const float sunRadius = SkyEphemeris::sunSpriteRadius;
    for (const float distance : {c.camera.minDistance, 5.0f, 14.0f, 30.0f, 100.0f, c.camera.maxDistance}) {
        SCOPED_TRACE(distance);
        c.camera.distance = distance;
        c.camera.setAzimuthElevation(0, 0);  // the eye on +X, the Sun on -X
        const glm::mat4 p = c.camera.projectionMatrix(1.0f);
        const glm::mat4 view = c.camera.viewMatrix();
        EXPECT_GE(ArcballCamera::farPlane(distance), std::max(ArcballCamera::minFarPlane, distance + sunCentre + sunRadius));
        for (const float x : {-sunCentre + sunRadius, -sunCentre, -sunCentre - sunRadius}) {
            const glm::vec4 clip = p * view * glm::vec4(x, 0, 0, 1);
            EXPECT_GT(clip.z, 0.0f) << x;
            EXPECT_LT(clip.z, clip.w) << x << ": inside the far plane";
        }

        // The same camera with the far plane at its floor.
        const float near = p[3][2] / p[2][2];
        glm::mat4 floor = p;
        floor[2][2] = -ArcballCamera::minFarPlane / (ArcballCamera::minFarPlane - near);
        floor[3][2] = -ArcballCamera::minFarPlane * near / (ArcballCamera::minFarPlane - near);
        if (distance <= 5.0f) {
            EXPECT_EQ(p, floor);
        }
        const float globe = distance - 1.0f;  // the nearest point of the globe
        EXPECT_NEAR(depthStep(p, globe), depthStep(floor, globe), 1e-4 * depthStep(floor, globe));
    }
}

TEST(ArcballCamera, OrientationRoundTripsThePose) {
    ClockedCamera c;
    c.camera.setAzimuthElevation(-1.2f, 0.4f);
    const glm::quat q = c.camera.orientation();
    c.camera.setAzimuthElevation(0, 0);
    c.camera.setOrientation(q);
    EXPECT_NEAR(c.camera.azimuth(), -1.2f, 1e-5f);
    EXPECT_NEAR(c.camera.elevation(), 0.4f, 1e-5f);
}

TEST(ArcballCamera, TransitionsTakeTheShortWayAndTheirDurationFromTheDistanceChange) {
    ClockedCamera c;
    c.camera.setAzimuth(3.0f);
    c.camera.animateTo(5.0f, -3.0f, 0.0f);
    c.now += 10;
    EXPECT_FALSE(c.camera.tickAnimation());
    EXPECT_NEAR(c.camera.azimuth(), 3.283185f, 1e-5f);

    struct Case {
        float from, to;
        double duration;
    };
    for (Case k : {Case{5, 1000, 1.8}, Case{5, 55, 1.2}, Case{5, 15, 0.8}, Case{5, 15.5f, 1.2}, Case{5, 5, 0.8}}) {
        c.camera.distance = k.from;
        c.camera.animateTo(k.to, 0, 0);
        EXPECT_DOUBLE_EQ(c.camera.animationDuration(), k.duration) << k.to;
        c.camera.cancelAnimation();
    }
    // Beyond the maximum the target is clamped.
    c.camera.distance = 5;
    c.camera.animateTo(1000, 0, 0);
    c.now += 2;
    c.camera.tickAnimation();
    EXPECT_EQ(c.camera.distance, config().maxDistance);

    // Crossed limits (a bad configuration): the maximum wins, as in zoom.
    c.camera.minDistance = 300;
    c.camera.maxDistance = 250;
    c.camera.animateTo(100, 0, 0);
    c.now += 2;
    c.camera.tickAnimation();
    EXPECT_EQ(c.camera.distance, 250.0f);
    c.camera.zoom(1);
    EXPECT_EQ(c.camera.distance, 250.0f);
}

TEST(ArcballCamera, SweepPassesThePeakAndMovesTheTargetLate) {
    ClockedCamera c;
    c.camera.distance = 20;
    c.camera.animateToVia(30.0f, 4.0f, 1.0f, 0.2f, Float3(1, 0, 0), 10.0);
    EXPECT_DOUBLE_EQ(c.camera.animationDuration(), 10.0);
    c.now += 2.9;
    EXPECT_TRUE(c.camera.tickAnimation());
    EXPECT_EQ(c.camera.lookTarget, Float3(0));
    c.now += 2.1;  // progress 0.5
    EXPECT_TRUE(c.camera.tickAnimation());
    EXPECT_NEAR(c.camera.distance, 30.0f, 1e-4f);
    c.now += 5;
    EXPECT_FALSE(c.camera.tickAnimation());
    EXPECT_EQ(c.camera.distance, 4.0f);
    EXPECT_EQ(c.camera.lookTarget, Float3(1, 0, 0));
    EXPECT_FALSE(c.camera.peakDistance());
}

TEST(ArcballCamera, CompletionRunsOnceAfterClearingAndMayChainATransition) {
    ClockedCamera c;
    int calls = 0;
    c.camera.animateTo(8, 0, 0);
    c.camera.onAnimationComplete = [&] {
        ++calls;
        EXPECT_FALSE(c.camera.isAnimating());
        c.camera.animateTo(6, 0, 0);
    };
    c.now += 1;
    EXPECT_FALSE(c.camera.tickAnimation());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(c.camera.isAnimating());
    c.now += 1;
    c.camera.tickAnimation();
    EXPECT_EQ(calls, 1);
    // Without a transition nothing changes.
    const float distance = c.camera.distance;
    EXPECT_FALSE(c.camera.tickAnimation());
    EXPECT_EQ(c.camera.distance, distance);
}

TEST(ArcballCamera, ZeroOrNegativeDurationCompletesAtOnce) {
    for (double duration : {0.0, -1.0}) {
        ClockedCamera c;
        c.camera.animateToVia(9.0f, 4.0f, 0.5f, 0.1f, Float3(0), duration);
        EXPECT_FALSE(c.camera.tickAnimation());
        EXPECT_EQ(c.camera.distance, 4.0f);
        EXPECT_EQ(c.camera.azimuth(), 0.5f);
        EXPECT_FALSE(std::isnan(c.camera.elevation()));
    }
}

TEST(ArcballCamera, PointerStepsScaleWithHeight) {
    ClockedCamera c;
    c.camera.distance = 3;
    c.camera.animateTo(5, 0, 0);
    c.camera.rotate(10, -5);
    EXPECT_FALSE(c.camera.isAnimating());
    const float sensitivity = std::min(config().rotationSensitivityMax, 2.0f * config().rotationSensitivityScale);
    EXPECT_NEAR(c.camera.azimuth(), 10 * sensitivity, 1e-6f);
    EXPECT_NEAR(c.camera.elevation(), -5 * sensitivity, 1e-6f);

    c.camera.setAzimuthElevation(0, 0);
    c.camera.distance = 3;
    c.camera.zoom(1);
    const float step = config().zoomQuadraticCoeff * 4 + config().zoomLinearCoeff * 2;
    EXPECT_NEAR(c.camera.distance, std::max(config().minDistance, 3 - step), 1e-5f);
    // Inside the globe the height is taken as 0.0005.
    c.camera.distance = 0.5f;
    c.camera.minDistance = 0.1f;
    c.camera.zoom(-1);
    EXPECT_NEAR(c.camera.distance,
                0.5f + config().zoomQuadraticCoeff * 0.0005f * 0.0005f + config().zoomLinearCoeff * 0.0005f, 1e-6f);
}

// A wheel step in takes the eye at most half of the way to the surface; near
// the globe, and outward, the step is the height-scaled one.
TEST(ArcballCamera, AStepInNeverPassesHalfTheHeight) {
    const float q = config().zoomQuadraticCoeff, l = config().zoomLinearCoeff;
    auto scaledStep = [&](float distance, float delta) {
        const float h = distance - 1;
        return (q * h * h + l * h) * delta;
    };
    struct Row {
        float distance, delta, expected;
    } rows[] = {
        {3, 1, 3 - scaledStep(3, 1)},       // a small step stays as it is
        {10, 1, 10 - scaledStep(10, 1)},
        {83, 1, 42},                        // one notch from far out: half way
        {250, 1, 125.5f},
        {20, 3, 10.5f},                     // three notches at once
        {5, 20, 3},                         // a pinch
        {83, -1, 83 + scaledStep(83, 1)},   // out: as it was
        {250, -1, 250},
    };
    for (const Row& row : rows) {
        ClockedCamera c;
        c.camera.maxDistance = 250;
        c.camera.distance = row.distance;
        c.camera.zoom(row.delta);
        EXPECT_NEAR(c.camera.distance, std::max(config().minDistance, row.expected), 1e-3f)
            << row.distance << " by " << row.delta;
        if (row.delta > 0) {
            EXPECT_GE(c.camera.distance - 1, (row.distance - 1) / 2 - 1e-4f);
        }
    }
}

TEST(ArcballCamera, InertiaBounceAndResistance) {
    ClockedCamera c;
    c.camera.startInertia(100, -0.0005f);
    EXPECT_EQ(c.camera.inertiaAzimuthVelocity(), ArcballCamera::maxAngularVelocity);
    c.camera.tickInertia(0.1f);
    EXPECT_NEAR(c.camera.azimuth(), 0.9424778f, 1e-5f);
    EXPECT_NEAR(c.camera.inertiaAzimuthVelocity(), 9.424778f * std::exp(-0.5f), 1e-4f);
    for (int i = 0; i < 100 && c.camera.hasInertia(); ++i) c.camera.tickInertia(0.1f);
    EXPECT_EQ(c.camera.inertiaAzimuthVelocity(), 0.0f);

    const float softMax = c.camera.softMaxDistance();
    EXPECT_EQ(softMax, 5 * config().geoDistance);
    EXPECT_EQ(c.camera.applyZoomResistance(softMax - 1), softMax - 1);
    EXPECT_NEAR(c.camera.applyZoomResistance(2 * softMax), softMax + softMax / 4, 1e-3f);
    c.camera.distance = 2 * softMax;
    c.camera.startBounceBackIfNeeded();
    ASSERT_TRUE(c.camera.isBouncing());
    EXPECT_DOUBLE_EQ(c.camera.bounceDuration(), 1.4);
    c.now += 1.4;
    c.camera.tickBounceBack();
    EXPECT_EQ(c.camera.distance, softMax);
    EXPECT_FALSE(c.camera.isBouncing());
}

TEST(CameraMotionConstants, EaseInOutQuad) {
    EXPECT_EQ(CameraMotionConstants::easeInOutQuad(-1), 0);
    EXPECT_EQ(CameraMotionConstants::easeInOutQuad(0.25f), 0.125f);
    EXPECT_EQ(CameraMotionConstants::easeInOutQuad(0.75f), 0.875f);
    EXPECT_EQ(CameraMotionConstants::easeInOutQuad(3), 1);
    EXPECT_EQ(CameraMotionConstants::geoDistance(), config().geoDistance);
}

} // namespace
} // namespace zelto
