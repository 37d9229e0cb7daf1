#pragma once

#include "ZeltoCore/CameraConfig.hpp"
#include "ZeltoCore/Vector.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace zelto {

// Monotonic seconds for camera transitions; the origin is arbitrary.
using MediaClock = std::function<double()>;

// The orbit camera: an eye on a sphere around a look target (distance,
// azimuth, elevation), eased transitions between poses (optionally out to
// a peak distance and back), pointer rotation and zoom scaled by the height
// above the Earth, inertia and a soft maximum distance. Lengths in Earth
// radii, angles in radians; azimuth 0 looks from +X and grows towards +Z,
// elevation grows towards +Y; neither angle is wrapped. Main thread only.
class ArcballCamera {
public:
    // Limits come from the shared configuration's camera section; `clock`
    // defaults to the steady clock.
    ArcballCamera(float distance, float azimuth, float elevation, MediaClock clock = {});

    float distance = 0;
    Float3 lookTarget{0.0f};
    float minDistance = 0;
    float maxDistance = 0;
    std::function<void()> onAnimationComplete;

    float azimuth() const { return az_; }
    void setAzimuth(float value) { az_ = value; }
    float elevation() const { return el_; }
    void setElevation(float value) { el_ = value; }
    void setAzimuthElevation(float az, float el) {
        az_ = az;
        el_ = el;
    }

    Float3 eyePosition() const;
    glm::mat4 viewMatrix() const;
    // Perspective of 45 degrees, depth 0..1 from the near plane (by the
    // height above the Earth) to farPlane(|eye|).
    glm::mat4 projectionMatrix(float aspectRatio) const;
    // The far plane for an eye this far from the Earth's centre: past the
    // farthest point of the Sun's sphere, and never nearer than minFarPlane.
    static float farPlane(float eyeDistance);
    static constexpr float minFarPlane = 500.0f;
    glm::quat orientation() const;
    void setOrientation(const glm::quat& q);

    static glm::mat4 lookAt(Float3 eye, Float3 center, Float3 up);
    static glm::mat4 perspective(float fovY, float aspectRatio, float near, float far);

    void rotate(float deltaX, float deltaY);
    void zoom(float delta);

    void animateTo(float distance, float azimuth, float elevation, std::optional<Float3> lookAt = std::nullopt);
    void animateToVia(float peakDistance, float distance, float azimuth, float elevation, Float3 lookAt,
                      double duration);
    // Advances a running transition; false when none runs (or it just ended).
    bool tickAnimation();
    void cancelAnimation();
    bool isAnimating() const { return targetDistance_.has_value(); }
    double animationDuration() const { return animDuration_; }
    std::optional<float> peakDistance() const { return peakDistance_; }

    bool hasInertia() const;
    void startInertia(float azimuthVelocity, float elevationVelocity);
    void tickInertia(float dt);
    void stopInertia();
    float inertiaAzimuthVelocity() const { return inertiaAzimuthVelocity_; }
    float inertiaElevationVelocity() const { return inertiaElevationVelocity_; }

    float softMaxDistance() const;
    void startBounceBackIfNeeded();
    void tickBounceBack();
    bool isBouncing() const { return bounceActive_; }
    double bounceDuration() const { return bounceDuration_; }
    float applyZoomResistance(float distance) const;

    static constexpr float inertiaDamping = 5.0f;
    static constexpr float inertiaMinVelocity = 0.001f;
    static constexpr float maxAngularVelocity = 9.424778f;

private:
    double now() const { return clock_(); }

    MediaClock clock_;
    float az_ = 0;
    float el_ = 0;
    double animStartTime_ = 0;
    double animDuration_ = 1.2;
    std::optional<float> startDistance_, startAzimuth_, startElevation_;
    std::optional<Float3> startLookTarget_;
    std::optional<float> targetDistance_, targetAzimuth_, targetElevation_;
    std::optional<Float3> targetLookTarget_;
    std::optional<float> peakDistance_;
    float inertiaAzimuthVelocity_ = 0;
    float inertiaElevationVelocity_ = 0;
    double bounceStartTime_ = 0;
    float bounceStartDistance_ = 0;
    float bounceTargetDistance_ = 0;
    bool bounceActive_ = false;
    double bounceDuration_ = 0.8;
};

// Read-only views of the shared configuration's camera section, and the
// easing the transitions use.
namespace CameraMotionConstants {
float autoRotateSpeed();
double autoRotateIdleDelay();
float breatheFrequency();
float breatheDistanceAmplitude();
float breatheElevationAmplitude();
float breatheElevationPhaseOffset();
float leoDistance();
float leoElevation();
float geoDistance();
float geoElevation();
double viewCycleInterval();
double viewTransitionDuration();
const std::vector<ViewCycleEntry>& viewCycle();
const std::vector<std::string>& followCycle();
float followDistance();
double followPickInterval();
float introStartDistance();
float introStartElevation();
double introHoldDuration();
float introPeakDistance();
float introTargetDistance();
float introTargetElevation();
double introSweepDuration();
double introCloseHoldDuration();
float easeInOutQuad(float t);
} // namespace CameraMotionConstants

} // namespace zelto
