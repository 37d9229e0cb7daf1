/*
 * Plain data describing how the camera moves: rotation, breathing, the intro sweep, zoom, follow
 * and a scripted cycle of views. Every number starts at zero and both lists start empty, so a
 * default-built config only means something once the classification configuration fills it. Both
 * types use defaulted equality, which compares each member in order, with vectors compared element
 * by element.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelto {

// One view of a scripted view sequence.
struct ViewCycleEntry {
    std::string type;
    // An unset distance is not the same as 0: equality tells the two apart, so an entry with no
    // distance never equals one whose distance is 0.
    std::optional<float> distance;
    std::optional<float> elevation;
    double hold = 0;  // seconds

    ViewCycleEntry() = default;
    // Only type is moved in; the optionals and the hold are plain copies.
    ViewCycleEntry(std::string type, std::optional<float> distance, std::optional<float> elevation, double hold)
        : type(std::move(type)), distance(distance), elevation(elevation), hold(hold) {}

    // Floats are compared with ==, so an entry holding NaN in distance or elevation is unequal
    // even to itself.
    bool operator==(const ViewCycleEntry&) const = default;
};

// Camera choreography. Distances in Earth radii from the look target, angles
// in radians, durations in seconds. Built by the classification configuration.
struct CameraConfig {
    float autoRotateSpeed = 0;
    double autoRotateIdleDelay = 0;
    float breatheFrequency = 0;
    float breatheDistanceAmplitude = 0;
    float breatheElevationAmplitude = 0;
    float breatheElevationPhaseOffset = 0;
    float leoDistance = 0;
    float leoElevation = 0;
    float geoDistance = 0;
    float geoElevation = 0;
    double viewCycleInterval = 0;
    double viewTransitionDuration = 0;
    float introStartDistance = 0;
    float introStartElevation = 0;
    double introHoldDuration = 0;
    float introPeakDistance = 0;
    float introTargetDistance = 0;
    float introTargetElevation = 0;
    double introSweepDuration = 0;
    double introCloseHoldDuration = 0;
    float zoomQuadraticCoeff = 0;
    float zoomLinearCoeff = 0;
    float rotationSensitivityScale = 0;
    float rotationSensitivityMax = 0;
    float minDistance = 0;
    float maxDistance = 0;
    float followDistance = 0;
    double followPickInterval = 0;
    double defaultTimeWarp = 0;
    // Order counts: the same entries in another order give a config that compares unequal.
    std::vector<ViewCycleEntry> viewCycle;
    std::vector<std::string> followCycle;

    // Any NaN among the float or double fields makes the config unequal to itself.
    bool operator==(const CameraConfig&) const = default;
};

} // namespace zelto
