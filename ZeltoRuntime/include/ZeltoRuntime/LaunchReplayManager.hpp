#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/Vector.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelto {

struct MissionTrajectory;
class SimulationClock;

// One shot of the launch camera script, active for startMET <= MET < endMET.
struct LaunchCameraPreset {
    double startMET;
    double endMET;
    std::string_view name;
    float distance;   // Earth radii
    float elevation;  // radians
    std::string_view lookAt;  // "earth", "spacecraft" or "rocketpov"
    float offsetAz;   // radians, added to the spacecraft's direction
};

// What the replay proposes for one frame.
struct LaunchReplayCameraUpdate {
    float targetDistance = 0;
    float targetElevation = 0;
    std::optional<float> targetAzimuth;  // absent when the shot does not track the spacecraft
    double targetTimeWarp = 1;
    std::string eventName;
    double missionElapsedTime = 0;
};

// Replays a mission launch along a trajectory: counts mission elapsed time
// (MET) from the first sample, names the flight event, proposes a time warp
// per phase and steers the camera through a fixed script of shots, easing
// into the next shot over the last 15 % of each. Main thread only.
class LaunchReplayManager {
public:
    static constexpr size_t shotCount = 14;
    static const std::array<LaunchCameraPreset, shotCount>& cameraScript();

    LaunchReplayManager() = default;

    // Starts at MET -5: seeks the clock to five seconds before the first
    // sample at warp 1. A trajectory without samples changes nothing.
    void start(const MissionTrajectory& trajectory, SimulationClock& clock);
    void stop();

    // The camera proposal for the simulated instant, or nothing while inactive.
    std::optional<LaunchReplayCameraUpdate> update(Date simTime, float currentAzimuth,
                                                   std::optional<Float3> markerPosition,
                                                   std::optional<Float3> markerVelocity);

    static double autoTimeWarp(double met);
    // The current shot and the one after it (the last shot follows itself).
    // Outside the script, or for a MET that is not a number: shots 0 and 1.
    static std::pair<const LaunchCameraPreset&, const LaunchCameraPreset&> findPresets(double met);

    bool isActive() const { return isActive_; }
    double missionElapsedTime() const { return missionElapsedTime_; }
    const std::string& currentEventName() const { return currentEventName_; }
    double launchEpoch() const { return launchEpoch_; }  // Unix seconds

private:
    bool isActive_ = false;
    double missionElapsedTime_ = 0;
    std::string currentEventName_;
    double launchEpoch_ = 0;
};

} // namespace zelto
