#pragma once

#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/TrajectoryInterpolator.hpp"
#include "ZeltoCore/Vector.hpp"
#include "ZeltoRuntime/GPSTrailTrack.hpp"
#include "ZeltoRuntime/GPUSatelliteState.hpp"
#include "ZeltoRuntime/LaunchReplayManager.hpp"
#include "ZeltoRuntime/ZeltoSceneBuilder.hpp"
#include "ZeltoRuntime/ZeltoSnapshot.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zelto {

// The outcome of one propagation: one item per satellite that propagated, in
// the order the bulk propagator returned them (no defined order).
struct PropagationResults {
    std::vector<NormalizedStateWithVelocity> items;
    Date date;
    // Filled by the session's propagation: the GPU states at base size, in
    // item order, and the satellite load they were made for. buildGPUStates
    // starts from them while that load is current; results made elsewhere
    // leave them empty.
    std::vector<GPUSatelliteState> baseStates;
    uint64_t loadVersion = 0;
};

enum class PropagatorCaching {
    none,    // a propagator is built for every satellite inside each propagation
    cached,  // propagators are built once per load and reused
};

class PropagationWorker;

// The loaded satellites and everything derived from them: per-satellite
// tables, the last two propagation snapshots, the navigation trails, the
// mission trajectory and the launch replay. Main thread only (checked).
//
// Propagation runs on a worker over an immutable shared copy of the element
// sets (or the load's propagators); its result comes back on the main-thread
// run queue. A propagation that was under way when the satellites were reset
// or reloaded is dropped when it returns, as if it had been turned away; a
// request made meanwhile waits for it and then runs, so the fresh positions
// never wait for the next request. A job that fails (or cannot start) is
// logged and reported as no result.
class ZeltoSimulationSession {
public:
    using PropagationCompletion = std::function<void(std::optional<PropagationResults>)>;
    using SizeModifier = std::function<float(NoradID, float)>;

    // An empty session; loads the "artemis2" trajectory from the core's resources.
    ZeltoSimulationSession();
    // A session around the given trajectory (or none) instead of the resource.
    explicit ZeltoSimulationSession(std::optional<MissionTrajectory> trajectory);
    // Waits for a propagation under way; its result is then dropped.
    ~ZeltoSimulationSession();
    ZeltoSimulationSession(const ZeltoSimulationSession&) = delete;
    ZeltoSimulationSession& operator=(const ZeltoSimulationSession&) = delete;

    void reloadSatellites(std::vector<TLEElements> elements, PropagatorCaching caching);

    // Propagates every loaded satellite to `date` off the main thread and
    // calls `completion` on the main thread with the results, or with nothing
    // when the satellites were reset or reloaded meanwhile or the job failed.
    // A request turned away (a current one already under way, nothing loaded)
    // gets nothing at once, before this returns. While a dropped propagation
    // is still under way the request waits for it (a later one replaces it,
    // the replaced one gets nothing). Not called when the session is
    // destroyed first.
    void propagateNow(Date date, PropagationCompletion completion);

    // One state per item, in item order. The rvalue form takes over the
    // results' prepared states instead of copying them.
    std::vector<GPUSatelliteState> buildGPUStates(const PropagationResults& results,
                                                  const SizeModifier& sizeModifier = {}) const;
    std::vector<GPUSatelliteState> buildGPUStates(PropagationResults&& results,
                                                  const SizeModifier& sizeModifier = {}) const;

    void generateGPSTracks();
    void extrapolateGPSTracks(float dt);
    // Sets missionMarkerState to the trajectory's state at `date` (absent outside it).
    void updateTrajectoryMarker(Date date);
    void reset();

    const std::vector<TLEElements>& elements() const { return *elements_; }
    const ShellMap& shellClassificationMap() const { return shellClassificationMap_; }
    const RenderInfoMap& renderInfoMap() const { return *renderInfoMap_; }
    const NameMap& nameMap() const { return nameMap_; }
    const BucketMap& bucketAssignment() const { return bucketAssignment_; }
    const std::optional<ZeltoSnapshot>& currentSnapshot() const { return currentSnapshot_; }
    const std::optional<ZeltoSnapshot>& previousSnapshot() const { return previousSnapshot_; }
    std::optional<Date> gpuStateDate() const { return gpuStateDate_; }
    bool isPropagating() const { return isPropagating_; }
    // The load's propagators, or null when the load did not cache them.
    const std::vector<SGP4Propagator>* cachedPropagators() const { return cachedPropagators_.get(); }
    const std::vector<GPSTrailTrack>& baseGPSTracks() const { return baseGPSTracks_; }
    const std::vector<GPSTrailTrack>& extrapolatedGPSTracks() const { return extrapolatedGPSTracks_; }
    const std::vector<TrackOrbitalInfo>& gpsTrackOrbitalInfo() const { return gpsTrackOrbitalInfo_; }
    const std::map<std::string, std::vector<size_t>, std::less<>>& constellationElementIndices() const {
        return constellationElementIndices_;
    }
    const std::unordered_set<NoradID>& gpsNoradIDs() const { return gpsNoradIDs_; }
    const std::optional<TrajectoryInterpolator>& trajectoryInterpolator() const { return trajectoryInterpolator_; }
    const std::optional<InterpolatedState>& missionMarkerState() const { return missionMarkerState_; }
    const std::vector<Float3>& trajectoryTrailPoints() const { return trajectoryTrailPoints_; }
    LaunchReplayManager& launchReplayManager() { return launchReplayManager_; }
    const LaunchReplayManager& launchReplayManager() const { return launchReplayManager_; }

    size_t satelliteCount() const { return elements_->size(); }
    // The trajectory's first four colour entries, else (1, 0.84, 0, 1).
    Float4 trajectoryColor() const;
    // The trajectory's marker size, else 0.015.
    float trajectoryMarkerSize() const;

private:
    struct Liveness;
    struct PropagationOutput;
    void finishPropagation(uint64_t generation, Date date, std::optional<PropagationOutput>&& output);
    void startPropagation(Date date, PropagationCompletion completion);
    // Starts the request that waited for a dropped propagation, if any.
    void startDeferred();
    bool preparedStatesFit(const PropagationResults& results) const;
    std::vector<GPUSatelliteState> statesFromScratch(const PropagationResults& results) const;
    void assertMainThread() const;
    // Snapshots, their date and the trails go; the satellites stay.
    void dropPropagationState();

    std::shared_ptr<const std::vector<TLEElements>> elements_;
    ShellMap shellClassificationMap_;
    std::shared_ptr<const RenderInfoMap> renderInfoMap_;  // shared with the propagation worker
    uint64_t loadVersion_ = 0;                            // bumped by every load
    NameMap nameMap_;
    BucketMap bucketAssignment_;
    std::optional<ZeltoSnapshot> currentSnapshot_;
    std::optional<ZeltoSnapshot> previousSnapshot_;
    std::optional<ZeltoSnapshot> spareSnapshot_;  // a dropped snapshot whose storage the next propagation reuses
    std::optional<Date> gpuStateDate_;
    bool isPropagating_ = false;
    std::shared_ptr<const std::vector<SGP4Propagator>> cachedPropagators_;
    std::vector<GPSTrailTrack> baseGPSTracks_;
    std::vector<GPSTrailTrack> extrapolatedGPSTracks_;
    std::vector<TrackOrbitalInfo> gpsTrackOrbitalInfo_;
    std::map<std::string, std::vector<size_t>, std::less<>> constellationElementIndices_;
    std::unordered_set<NoradID> gpsNoradIDs_;
    std::optional<TrajectoryInterpolator> trajectoryInterpolator_;
    std::optional<InterpolatedState> missionMarkerState_;
    std::vector<Float3> trajectoryTrailPoints_;
    LaunchReplayManager launchReplayManager_;

    // Bumped by reset and reload: a propagation started under an older
    // generation is dropped when it returns.
    uint64_t generation_ = 0;
    PropagationCompletion pendingCompletion_;
    uint64_t runningGeneration_ = 0;  // the generation of the propagation under way
    struct DeferredRequest {
        Date date;
        PropagationCompletion completion;
    };
    std::optional<DeferredRequest> deferred_;
    std::shared_ptr<Liveness> liveness_;
    std::unique_ptr<PropagationWorker> worker_;  // started by the first propagation
};

} // namespace zelto
