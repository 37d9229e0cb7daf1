/*
 * An orbit camera about lookTarget: the eye sits on a sphere of radius `distance`, placed by
 * azimuth and elevation, with y up. User rotation and zoom scale with the eye's height above
 * radius 1; rotate also stops inertia, and both cancel any running animation. Timed animations
 * (straight, or out through a peak distance), decaying inertia and an elastic bounce back past a
 * soft maximum distance each advance through their tick method once per frame, timed by the media
 * clock. Limits and speeds come from the shared classification's camera configuration, which
 * CameraMotionConstants also exposes.
 */
#include "ZeltoViz/ArcballCamera.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/SkyEphemeris.hpp"
#include "ZeltoCore/SteadyMediaTime.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

const CameraConfig& camera() { return SatelliteClassification::shared().cameraConfig; }

// Smoothstep on [0, 1]: flat at both ends, and 0.5 at 0.5.
float smoothstep01(float a) { return a * a * (3.0f - 2.0f * a); }

template <typename T>
T lerp(T a, T b, float s) {
    return a + (b - a) * s;
}

} // namespace

// minDistance and maxDistance are copied from the configuration here; without a clock the steady
// media time is used.
ArcballCamera::ArcballCamera(float distance, float azimuth, float elevation, MediaClock clock)
    : distance(distance), minDistance(camera().minDistance), maxDistance(camera().maxDistance),
      clock_(clock ? std::move(clock) : MediaClock(steadyMediaTime)), az_(azimuth), el_(elevation) {}

Float3 ArcballCamera::eyePosition() const {
    // Azimuth 0 and elevation 0 put the eye on +x of lookTarget; elevation pi/2 puts it straight
    // above.
    return lookTarget + distance * Float3(std::cos(el_) * std::cos(az_), std::sin(el_), std::cos(el_) * std::sin(az_));
}

glm::mat4 ArcballCamera::viewMatrix() const {
    // The up vector is the derivative of the eye direction with respect to elevation. It stays
    // perpendicular to the view direction, so it never becomes parallel to it at the poles, where
    // a fixed world up would make the cross product zero.
    const Float3 up(-std::sin(el_) * std::cos(az_), std::cos(el_), -std::sin(el_) * std::sin(az_));
    return lookAt(eyePosition(), lookTarget, up);
}

// Right-handed view looking down -z: rows 0 to 2 are the side, up and negated forward axes, and
// the last column moves the eye to the origin.
glm::mat4 ArcballCamera::lookAt(Float3 eye, Float3 center, Float3 up) {
    const Float3 f = glm::normalize(center - eye);
    const Float3 s = glm::normalize(glm::cross(f, up));
    const Float3 u = glm::cross(s, f);
    glm::mat4 m(1.0f);  // m[column][row]
    for (int i = 0; i < 3; ++i) {
        m[i][0] = s[i];
        m[i][1] = u[i];
        m[i][2] = -f[i];
        m[i][3] = 0.0f;
    }
    m[3][0] = -glm::dot(s, eye);
    m[3][1] = -glm::dot(u, eye);
    m[3][2] = glm::dot(f, eye);
    m[3][3] = 1.0f;
    return m;
}

// Clip depth runs 0..1: a point at z = -near maps to depth 0 and one at z = -far to depth 1, after
// the divide by w = -z.
glm::mat4 ArcballCamera::perspective(float fovY, float aspectRatio, float near, float far) {
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float xs = ys / aspectRatio;
    glm::mat4 m(0.0f);
    m[0][0] = xs;
    m[1][1] = ys;
    m[2][2] = -far / (far - near);
    m[2][3] = -1.0f;
    m[3][2] = -far * near / (far - near);
    return m;
}

float ArcballCamera::farPlane(float eyeDistance) {
    // The Sun's sphere is the farthest thing drawn: from any eye the plane
    // lies behind all of it, with room for its far side not to round onto
    // the plane. Close in this leaves the plane at its floor, and further out
    // a farther plane costs the globe nothing: with depth 0..1 its depth
    // steps are set by the near plane.
    constexpr float reach = SkyEphemeris::sunSpriteDistance + 2.0f * SkyEphemeris::sunSpriteRadius;
    return std::max(minFarPlane, eyeDistance + reach);
}

glm::mat4 ArcballCamera::projectionMatrix(float aspectRatio) const {
    const float eyeDistance = glm::length(eyePosition());
    const float h = eyeDistance - 1.0f;
    // The near plane is 0.01 from a height of 0.1 up. Below that it shrinks to 5 % of the height,
    // floored at 0.0001, so the globe is not clipped close in; h = 0.02 gives 0.001.
    const float near = h < 0.1f ? std::max(0.0001f, 0.05f * h) : 0.01f;
    const float far = farPlane(eyeDistance);
    // Equals perspective()'s ys for a 45° vertical field of view (1 / tan 22.5°).
    const float ys = 2.4142136f;
    glm::mat4 m(0.0f);
    m[0][0] = ys / aspectRatio;
    m[1][1] = ys;
    m[2][2] = -far / (far - near);
    m[2][3] = -1.0f;
    m[3][2] = -far * near / (far - near);
    return m;
}

glm::quat ArcballCamera::orientation() const {
    const glm::quat qAz = glm::angleAxis(az_, Float3(0, 1, 0));
    const glm::quat qEl = glm::angleAxis(-el_, Float3(0, 0, 1));
    // Elevation turns about z after azimuth about y. A zero or non-finite length, as non-finite
    // angles give, yields the identity.
    glm::quat q = qEl * qAz;
    const float length = glm::length(q);
    if (length == 0.0f || !std::isfinite(length)) return glm::quat(1, 0, 0, 0);
    return q / length;
}

void ArcballCamera::setOrientation(const glm::quat& q) {
    const glm::mat3 r = glm::mat3_cast(q);  // r[column][row]
    // Row 0 of orientation()'s rotation is (cos el cos az, sin el, cos el sin az), so for |el| <
    // pi/2 atan2 and asin recover the angles. The clamp keeps rounding from pushing asin past 1.
    az_ = std::atan2(r[2][0], r[0][0]);
    el_ = std::asin(std::clamp(r[1][0], -1.0f, 1.0f));
}

void ArcballCamera::rotate(float deltaX, float deltaY) {
    cancelAnimation();
    inertiaAzimuthVelocity_ = 0;
    inertiaElevationVelocity_ = 0;
    const float h = std::max(0.0005f, glm::length(eyePosition()) - 1.0f);
    // Rotation per unit of delta grows linearly with height and is capped far out by
    // rotationSensitivityMax. The 0.0005 floor keeps it from vanishing at or below the surface.
    const float sensitivity = std::min(camera().rotationSensitivityMax, h * camera().rotationSensitivityScale);
    az_ += deltaX * sensitivity;
    el_ += deltaY * sensitivity;
}

void ArcballCamera::zoom(float delta) {
    cancelAnimation();
    const float h = std::max(0.0005f, glm::length(eyePosition()) - 1.0f);
    // The step needs no fixed scale: at h = 0.2, one step in goes at most 0.1 after the cap below,
    // whatever the coefficients.
    float step = (camera().zoomQuadraticCoeff * h * h + camera().zoomLinearCoeff * h) * delta;
    // The step grows with the square of the height: from far out, one wheel
    // notch would pass the surface. In, a step goes at most half of the way.
    step = std::min(step, 0.5f * h);
    // A negative delta zooms out; its step is never capped by the half-height rule, only by
    // maxDistance.
    distance = std::min(maxDistance, std::max(minDistance, distance - step));
}

void ArcballCamera::animateTo(float toDistance, float toAzimuth, float toElevation, std::optional<Float3> lookAtPoint) {
    animStartTime_ = now();
    startDistance_ = distance;
    startAzimuth_ = az_;
    startElevation_ = el_;
    startLookTarget_ = lookTarget;
    // As in zoom: limits crossed by a bad configuration leave the maximum, not undefined behaviour.
    targetDistance_ = std::min(maxDistance, std::max(minDistance, toDistance));
    // The shorter way round; the target may lie outside [-pi, pi].
    targetAzimuth_ = az_ + std::remainder(toAzimuth - az_, 6.283185f);
    targetElevation_ = toElevation;
    targetLookTarget_ = lookAtPoint.value_or(lookTarget);
    const float change = std::fabs(toDistance - distance);
    // The duration comes from the requested (unclamped) change: over 50 gives 1.8, over 10 gives
    // 1.2, else 0.8. Going from 60 to 5 is a change of 55, so 1.8.
    animDuration_ = change > 50.0f ? 1.8 : change > 10.0f ? 1.2 : 0.8;
}

void ArcballCamera::animateToVia(float peak, float toDistance, float toAzimuth, float toElevation, Float3 lookAtPoint,
                                 double duration) {
    peakDistance_ = peak;
    // The peak is set before animateTo, which leaves it in place. The duration is set after,
    // replacing the one animateTo chose.
    animateTo(toDistance, toAzimuth, toElevation, lookAtPoint);
    animDuration_ = duration;
}

bool ArcballCamera::tickAnimation() {
    // An animation runs only while all six distance and angle ends are set; cancelAnimation clears
    // them, so false here means idle.
    if (!startDistance_ || !startAzimuth_ || !startElevation_ || !targetDistance_ || !targetAzimuth_ ||
        !targetElevation_) {
        return false;
    }
    // A duration of 0 or less (the configuration can set one) completes at
    // once instead of dividing by zero.
    double p = animDuration_ > 0 ? (now() - animStartTime_) / animDuration_ : 1.0;
    // Also catches NaN, treating it as finished.
    if (!(p <= 1.0)) p = 1.0;
    const float a = static_cast<float>(std::clamp(p, 0.0, 1.0));
    const float s = smoothstep01(a);
    const bool lookTargets = startLookTarget_ && targetLookTarget_;

    if (!peakDistance_) {
        distance = lerp(*startDistance_, *targetDistance_, s);
        if (lookTargets) lookTarget = lerp(*startLookTarget_, *targetLookTarget_, s);
    } else {
        const float peak = *peakDistance_;
        // With a peak, the distance eases out during the first half and back in during the second,
        // passing the peak at p = 0.5. From 3 via 10 to 2, p = 0.25 gives 3 + 7 x 0.5 = 6.5.
        if (p < 0.5) {
            const float g = std::clamp(static_cast<float>(2.0 * p), 0.0f, 1.0f);
            distance = *startDistance_ + (peak - *startDistance_) * smoothstep01(g);
        } else {
            const float g = std::clamp(static_cast<float>(2.0 * (p - 0.5)), 0.0f, 1.0f);
            distance = peak + (*targetDistance_ - peak) * smoothstep01(g);
        }
        if (lookTargets) {
            // The look target holds until 30 % of the time and then eases over the remaining 70 %;
            // p = 0.65 gives u = 0.5.
            const float u = std::clamp(static_cast<float>((p - 0.3) / 0.7), 0.0f, 1.0f);
            lookTarget = lerp(*startLookTarget_, *targetLookTarget_, smoothstep01(u));
        }
    }
    // Angles follow the whole-span smoothstep, with or without a peak.
    az_ = lerp(*startAzimuth_, *targetAzimuth_, s);
    el_ = lerp(*startElevation_, *targetElevation_, s);

    // The final frame snaps exactly to the targets. The completion is moved out before
    // cancelAnimation clears onAnimationComplete, and it runs after the state is cleared, so it
    // may start a new animation.
    if (p >= 1.0) {
        distance = *targetDistance_;
        az_ = *targetAzimuth_;
        el_ = *targetElevation_;
        if (targetLookTarget_) lookTarget = *targetLookTarget_;
        auto completion = std::move(onAnimationComplete);
        cancelAnimation();
        if (completion) completion();
        return false;
    }
    return true;
}

void ArcballCamera::cancelAnimation() {
    startDistance_.reset();
    startAzimuth_.reset();
    startElevation_.reset();
    startLookTarget_.reset();
    targetDistance_.reset();
    targetAzimuth_.reset();
    targetElevation_.reset();
    targetLookTarget_.reset();
    peakDistance_.reset();
    onAnimationComplete = nullptr;
}

// Inertia runs while either velocity exceeds inertiaMinVelocity in magnitude.
bool ArcballCamera::hasInertia() const {
    return std::fabs(inertiaAzimuthVelocity_) > inertiaMinVelocity ||
           std::fabs(inertiaElevationVelocity_) > inertiaMinVelocity;
}

void ArcballCamera::startInertia(float azimuthVelocity, float elevationVelocity) {
    inertiaAzimuthVelocity_ = std::clamp(azimuthVelocity, -maxAngularVelocity, maxAngularVelocity);
    inertiaElevationVelocity_ = std::clamp(elevationVelocity, -maxAngularVelocity, maxAngularVelocity);
}

void ArcballCamera::tickInertia(float dt) {
    if (!hasInertia()) return;
    az_ += inertiaAzimuthVelocity_ * dt;
    el_ += inertiaElevationVelocity_ * dt;
    // Exponential damping: two ticks of dt damp the velocities exactly as much as one tick of 2dt.
    // Velocities that fall under the threshold are zeroed.
    const float damping = std::exp(-inertiaDamping * dt);
    inertiaAzimuthVelocity_ *= damping;
    inertiaElevationVelocity_ *= damping;
    if (!hasInertia()) stopInertia();
}

void ArcballCamera::stopInertia() {
    inertiaAzimuthVelocity_ = 0;
    inertiaElevationVelocity_ = 0;
}

// Five times the configured geoDistance.
float ArcballCamera::softMaxDistance() const { return 5.0f * camera().geoDistance; }

void ArcballCamera::startBounceBackIfNeeded() {
    const float softMax = softMaxDistance();
    // Starts at most once per overshoot: not while a bounce or an animation runs, nor at or under
    // the soft maximum.
    if (distance <= softMax || bounceActive_ || isAnimating()) return;
    bounceActive_ = true;
    bounceStartTime_ = now();
    bounceStartDistance_ = distance;
    bounceTargetDistance_ = softMax;
    // The duration grows with the overshoot and is clamped to 0.5..1.4; overshooting by 35 % of
    // softMax gives 0.7.
    bounceDuration_ = std::clamp(2.0 * (distance - softMax) / softMax, 0.5, 1.4);
}

void ArcballCamera::tickBounceBack() {
    if (!bounceActive_) return;
    const double t = std::min(1.0, (now() - bounceStartTime_) / bounceDuration_);
    // Ease-out cubic: at t = 0.5 the bounce has covered 87.5 % of the way.
    const float eased = static_cast<float>(1.0 - std::pow(1.0 - t, 3.0));
    distance = bounceStartDistance_ + (bounceTargetDistance_ - bounceStartDistance_) * eased;
    if (t >= 1.0) {
        distance = bounceTargetDistance_;
        bounceActive_ = false;
    }
}

float ArcballCamera::applyZoomResistance(float x) const {
    const float m = softMaxDistance();
    if (x <= m) return x;
    // The excess e becomes e / (1 + 3e/m), so the result never reaches m + m/3. With m = 10, x =
    // 20 gives 10 + 10/4 = 12.5.
    return m + (x - m) / (1.0f + 3.0f * (x - m) / m);
}

namespace CameraMotionConstants {
// Each getter reads the shared configuration on every call.
float autoRotateSpeed() { return camera().autoRotateSpeed; }
double autoRotateIdleDelay() { return camera().autoRotateIdleDelay; }
float breatheFrequency() { return camera().breatheFrequency; }
float breatheDistanceAmplitude() { return camera().breatheDistanceAmplitude; }
float breatheElevationAmplitude() { return camera().breatheElevationAmplitude; }
float breatheElevationPhaseOffset() { return camera().breatheElevationPhaseOffset; }
float leoDistance() { return camera().leoDistance; }
float leoElevation() { return camera().leoElevation; }
float geoDistance() { return camera().geoDistance; }
float geoElevation() { return camera().geoElevation; }
double viewCycleInterval() { return camera().viewCycleInterval; }
double viewTransitionDuration() { return camera().viewTransitionDuration; }
const std::vector<ViewCycleEntry>& viewCycle() { return camera().viewCycle; }
const std::vector<std::string>& followCycle() { return camera().followCycle; }
float followDistance() { return camera().followDistance; }
double followPickInterval() { return camera().followPickInterval; }
float introStartDistance() { return camera().introStartDistance; }
float introStartElevation() { return camera().introStartElevation; }
double introHoldDuration() { return camera().introHoldDuration; }
float introPeakDistance() { return camera().introPeakDistance; }
float introTargetDistance() { return camera().introTargetDistance; }
float introTargetElevation() { return camera().introTargetElevation; }
double introSweepDuration() { return camera().introSweepDuration; }
double introCloseHoldDuration() { return camera().introCloseHoldDuration; }

// Input is clamped to [0, 1]; 2t² up to 0.5, then mirrored, so 0.25 gives 0.125 and 0.75 gives
// 0.875.
float easeInOutQuad(float t) {
    if (t <= 0.0f) return 0.0f;
    t = std::min(t, 1.0f);
    if (t < 0.5f) return 2.0f * t * t;
    const float u = 2.0f - 2.0f * t;
    return 1.0f - u * u / 2.0f;
}
} // namespace CameraMotionConstants

} // namespace zelto
