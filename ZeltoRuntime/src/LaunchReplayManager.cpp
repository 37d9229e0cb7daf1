/*
 * Drives a scripted replay of a launch. start seeks the clock to a countdown before the
 * trajectory's first state. Each update then turns the simulated date into mission elapsed time
 * (MET), picks a time warp from a table of MET bands and a camera shot from a fixed script, and
 * returns camera targets. Near the end of each shot, distance, elevation and azimuth offset blend
 * smoothly into the next shot's. While the shot looks at the spacecraft and a marker position is
 * given, the azimuth eases a fixed fraction of the shortest turn toward it on every call; an
 * inactive replay returns nothing.
 */
#include "ZeltoRuntime/LaunchReplayManager.hpp"

#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/SimulationClock.hpp"

#include <cmath>

namespace zelto {
namespace {
constexpr float pi = 3.1415925f;
constexpr float twoPi = 6.283185f;
// start seeks the clock this many seconds before the first trajectory state, so MET begins at -5.
constexpr double countdownSeconds = 5.0;
// Fraction of a shot after which it blends into the next; the blend spans the remaining 0.15, so
// the weight reaches 1 exactly at the shot's end.
constexpr double blendStart = 0.85;
// Each update moves the azimuth this share of the remaining turn, so the camera closes in
// gradually: a 1 rad turn advances 0.06 rad per call.
constexpr float azimuthEasing = 0.06f;
// Below this distance from the y axis the atan2 bearing of the marker is ill-defined, so the
// azimuth is left alone.
constexpr float minimumHorizontalDistance = 0.001f;
constexpr float minimumHorizontalSpeed = 0.0001f;
constexpr float rocketLookBehindSeconds = 0.3f;

// Each shot covers a half-open MET span [start, end); a MET before -10 or from 999999 on matches
// no shot, and findPresets then falls back to the first two.
constexpr std::array<LaunchCameraPreset, LaunchReplayManager::shotCount> script{{
    {-10, 5, "LIFTOFF", 1.02f, 0.08f, "earth", 0.4f},
    {5, 70, "ROCKET CAM", 1.03f, 0.12f, "rocketpov", 0.0f},
    {70, 130, "MAX-Q", 1.08f, 0.2f, "spacecraft", -0.5f},
    {130, 160, "SRB SEPARATION", 1.04f, 0.15f, "spacecraft", -0.3f},
    {160, 480, "CORE BURN", 1.15f, 0.25f, "spacecraft", -0.6f},
    {480, 530, "MECO", 1.06f, 0.2f, "spacecraft", -0.4f},
    {530, 900, "ORBITAL INSERTION", 1.8f, 0.3f, "spacecraft", -0.2f},
    {900, 3600, "PARKING ORBIT", 3.0f, 0.35f, "earth", 0.0f},
    {3600, 12000, "LEAVING EARTH", 6.0f, 0.3f, "spacecraft", 0.0f},
    {12000, 13000, "ICPS SEPARATION", 4.0f, 0.25f, "spacecraft", -0.3f},
    {13000, 350000, "TRANS-LUNAR COAST", 50.0f, 0.2f, "earth", 0.0f},
    {350000, 430000, "LUNAR APPROACH", 25.0f, 0.12f, "spacecraft", 0.3f},
    {430000, 450000, "LUNAR FLYBY", 35.0f, 0.08f, "spacecraft", 0.5f},
    {450000, 999999, "HOMEWARD BOUND", 80.0f, 0.2f, "earth", 0.0f},
}};

// A band applies to MET below metBelow; autoTimeWarp takes the first band whose bound exceeds the
// MET.
struct WarpBand {
    double metBelow;
    double warp;
};
// Scanned in order, so bounds must rise: MET 100 passes 0, 20, 70 and 85 and stops at 125, giving
// warp 3. The first band with bound 0 catches the negative countdown.
constexpr std::array<WarpBand, 17> warpBands{{
    {0, 1},      {20, 1},      {70, 2},       {85, 1},       {125, 3},      {165, 1},
    {475, 8},    {535, 1},     {900, 5},      {3600, 40},    {6500, 60},    {12000, 100},
    {13000, 2},  {86400, 400}, {350000, 800}, {425000, 200}, {455000, 80},
}};
// Warp once MET reaches the last bound, 455000.
constexpr double lateWarp = 600;

// Shots looking at anything else keep the current azimuth.
bool tracksSpacecraft(std::string_view lookAt) { return lookAt == "spacecraft" || lookAt == "rocketpov"; }

// The shortest turn from `from` to `to`, in -pi..pi. Nothing when either is
// not finite (a NaN or infinite camera angle must not stall the frame).
std::optional<float> shortestTurn(float to, float from) {
    // For example to = 3, from = -3: d = 6 exceeds pi, one subtraction gives about -0.283, the
    // short way round.
    float d = to - from;
    if (!std::isfinite(d)) return std::nullopt;
    // Far-off angles are first brought near the range in one step; the loop
    // then settles the last turns exactly as repeated +-2pi would.
    if (std::abs(d) > 8.0f * twoPi) d = std::remainder(d, twoPi);
    while (d > pi) d -= twoPi;
    while (d < -pi) d += twoPi;
    return d;
}
} // namespace

// The fixed shot table, returned by reference; it lives for the whole program.
const std::array<LaunchCameraPreset, LaunchReplayManager::shotCount>& LaunchReplayManager::cameraScript() {
    return script;
}

// An empty trajectory leaves the replay inactive and the clock untouched. Otherwise the epoch is
// the first state's Unix time; COUNTDOWN stands only until the first update replaces it with the
// current shot's name.
void LaunchReplayManager::start(const MissionTrajectory& trajectory, SimulationClock& clock) {
    if (trajectory.states.empty()) return;
    launchEpoch_ = trajectory.states.front().t;
    isActive_ = true;
    missionElapsedTime_ = -countdownSeconds;
    currentEventName_ = "COUNTDOWN";
    clock.seek(Date::fromUnix(launchEpoch_ - countdownSeconds));
    clock.setTimeWarp(1.0);
}

// update returns nothing until start runs again; the old launch epoch is kept but unread.
void LaunchReplayManager::stop() {
    isActive_ = false;
    missionElapsedTime_ = 0;
    currentEventName_.clear();
}

double LaunchReplayManager::autoTimeWarp(double met) {
    for (const WarpBand& band : warpBands) {
        if (met < band.metBelow) return band.warp;
    }
    return lateWarp;
}

// Returns the shot holding met and the one after it; the last shot pairs with itself, so blending
// at its end changes nothing.
std::pair<const LaunchCameraPreset&, const LaunchCameraPreset&> LaunchReplayManager::findPresets(double met) {
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i].startMET <= met && met < script[i].endMET) {
            const size_t next = i + 1 < script.size() ? i + 1 : i;
            return {script[i], script[next]};
        }
    }
    return {script[0], script[1]};
}

std::optional<LaunchReplayCameraUpdate> LaunchReplayManager::update(Date simTime, float currentAzimuth,
                                                                    std::optional<Float3> markerPosition,
                                                                    std::optional<Float3> markerVelocity) {
    if (!isActive_) return std::nullopt;
    // MET in seconds, negative during the countdown.
    const double met = simTime.unixTime() - launchEpoch_;
    missionElapsedTime_ = met;
    const double warp = autoTimeWarp(met);
    const auto [current, next] = findPresets(met);
    currentEventName_ = std::string(current.name);

    // Fraction of the shot elapsed, e.g. MET 100 in the 70..130 shot gives 0.5; a span of 1 s or
    // less keeps raw seconds. Capped at 1; only the fallback case can make it negative.
    double progress = met - current.startMET;
    const double duration = current.endMET - current.startMET;
    if (duration > 1) progress /= duration;
    if (progress > 1) progress = 1;

    float weight = 0;
    // Smoothstep over the last 15%: progress 0.925 gives u = 0.5 and weight 0.5; progress 1 gives
    // weight 1.
    if (progress > blendStart) {
        const float u = static_cast<float>((progress - blendStart) / 0.15);
        weight = u * u * (3.0f - 2.0f * u);
    }

    LaunchReplayCameraUpdate result;
    result.targetDistance = current.distance * (1.0f - weight) + next.distance * weight;
    result.targetElevation = current.elevation * (1.0f - weight) + next.elevation * weight;
    result.targetTimeWarp = warp;
    result.eventName = currentEventName_;
    result.missionElapsedTime = met;

    if (markerPosition) {
        const Float3 p = *markerPosition;
        // Once blending starts, the next shot decides what the camera looks at.
        const std::string_view target = progress > blendStart ? next.lookAt : current.lookAt;
        // The bearing is taken in the x-z plane; y plays no part.
        const float horizontal = std::sqrt(p.x * p.x + p.z * p.z);
        if (tracksSpacecraft(target) && horizontal > minimumHorizontalDistance) {
            const float offset = current.offsetAz * (1.0f - weight) + next.offsetAz * weight;
            float desired = std::atan2(p.x, p.z) + offset;
            // The rocket view replaces the offset bearing with the bearing of a point behind the
            // marker along its horizontal velocity; too slow a horizontal speed keeps the offset
            // bearing.
            if (target == "rocketpov" && markerVelocity) {
                const Float3 v = *markerVelocity;
                if (std::sqrt(v.x * v.x + v.z * v.z) > minimumHorizontalSpeed) {
                    // Look from a point 0.3 s back along the flight path.
                    desired = std::atan2(p.x - rocketLookBehindSeconds * v.x, p.z - rocketLookBehindSeconds * v.z);
                }
            }
            // A non-finite desired or current angle leaves targetAzimuth unset rather than passing
            // NaN on.
            if (const auto turn = shortestTurn(desired, currentAzimuth)) {
                result.targetAzimuth = currentAzimuth + azimuthEasing * *turn;
            }
        }
    }
    return result;
}

} // namespace zelto
