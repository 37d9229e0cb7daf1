/*
 * reloadSatellites builds lookup tables, optional cached propagators and navigation indices, then
 * drops propagation state by bumping the generation. propagateNow hands a job to one background
 * worker, or runs it inline when no worker starts. The job propagates, fills snapshot maps and
 * base GPU states, and posts them to the main queue, where finishPropagation shifts the snapshots
 * and calls the stored completion. generation_ marks stale results, runningGeneration_ the job
 * under way, and deferred_ one request waiting on a dropped job; a weak Liveness handle keeps a
 * posted result from reaching a destroyed session.
 */
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"

#include "PropagationWorker.hpp"

#include "ZeltoCore/CoordinateTransforms.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TextCase.hpp"

#include <Dispatch/MainQueue.hpp>
#include <Dispatch/StartThread.hpp>
#include <Log/Log.hpp>

#include <tbb/parallel_invoke.h>

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace zelto {
namespace {

constexpr Float4 defaultTrajectoryColor(1.0f, 0.84f, 0.0f, 1.0f);
constexpr float defaultTrajectoryMarkerSize = 0.015f;
constexpr Float4 unclassifiedColor(0.6f, 0.6f, 0.6f, 1.0f);
constexpr float unclassifiedSize = 0.005f;
// Trajectory coordinates are in km; dividing by this gives Earth radii, the rendering frame's
// unit.
constexpr double earthRadiusKm = CoordinateTransforms::wgs84SemiMajorAxis;

// Keys are looked up in the shared trail configurations; a key without a config yields no trails.
struct NavigationConstellation {
    std::string_view key;
    std::initializer_list<std::string_view> namePatterns;
};
// Trails are generated in this order.
const std::array<NavigationConstellation, 3> navigationConstellations{{
    {"gps", {"GPS", "NAVSTAR"}},
    {"glonass", {"GLONASS"}},
    {"beidou", {"BEIDOU", "COMPASS"}},
}};

// Size for satellites without render information: the shared leoDefault size when configured, else
// 0.005.
float fallbackSize() {
    const auto& sizes = SatelliteClassification::shared().sizes;
    const auto leoDefault = sizes.find("leoDefault");
    return leoDefault != sizes.end() ? leoDefault->second : unclassifiedSize;
}

// The base GPU states of propagation results: colour and size from the
// render information, grey at the fallback size for a satellite without any.
void fillBaseStates(const std::vector<NormalizedStateWithVelocity>& items, const RenderInfoMap& renderInfo,
                    std::vector<GPUSatelliteState>& states) {
    const float fallback = fallbackSize();
    states.clear();
    states.reserve(items.size());
    for (const auto& item : items) {
        Float4 color = unclassifiedColor;
        float size = fallback;
        if (const auto info = renderInfo.find(item.noradID); info != renderInfo.end()) {
            color = info->second.color;
            size = info->second.baseSize;
        }
        // Exactly one state per item, so states stay index-aligned with items, which
        // applySizeModifier and preparedStatesFit rely on.
        states.emplace_back(item.position, item.velocity, size, color);
    }
}

void applySizeModifier(const std::vector<NormalizedStateWithVelocity>& items,
                       const ZeltoSimulationSession::SizeModifier& sizeModifier,
                       std::vector<GPUSatelliteState>& states) {
    if (!sizeModifier) return;
    // Each size runs through the modifier with its NORAD number; states must hold at least as many
    // entries as items.
    for (size_t i = 0; i < items.size(); ++i) states[i].size = sizeModifier(items[i].noradID, states[i].size);
}

bool nameMatchesAny(const std::string& name, std::initializer_list<std::string_view> patterns) {
    const std::string upper = text::uppercased(name);
    for (std::string_view p : patterns) {
        if (upper.find(p) != std::string::npos) return true;
    }
    return false;
}

// The whole trajectory as a polyline in the rendering frame.
std::vector<Float3> trailOf(const MissionTrajectory& trajectory) {
    std::vector<Float3> points;
    points.reserve(trajectory.states.size());
    for (const TrajectoryState& s : trajectory.states) {
        // Axes are remapped: (x, y, z) km becomes (x, z, -y) in Earth radii, so trajectory z is
        // the rendering y.
        points.emplace_back(static_cast<float>(s.x / earthRadiusKm), static_cast<float>(s.z / earthRadiusKm),
                            static_cast<float>(-s.y / earthRadiusKm));
    }
    return points;
}

} // namespace

// What a propagation job hands back: the bulk result and the snapshot's maps.
struct ZeltoSimulationSession::PropagationOutput {
    // Travels from the job to finishPropagation; loadVersion tags the base states with the load
    // whose render information made them.
    std::vector<NormalizedStateWithVelocity> items;
    NoradMap<Float3> positions;
    NoradMap<Float3> velocities;
    std::vector<GPUSatelliteState> baseStates;
    uint64_t loadVersion = 0;
};

// The posted result reaches the session only while this is alive.
struct ZeltoSimulationSession::Liveness {
    // Only the session holds the shared pointer; jobs hold weak ones, so releasing it in the
    // destructor turns any later posted result into a no-op.
    ZeltoSimulationSession* session;
};

ZeltoSimulationSession::ZeltoSimulationSession() : ZeltoSimulationSession(MissionTrajectory::loadBundled("artemis2")) {}

// Elements and render information start as empty shared objects, so elements(), satelliteCount()
// and a job have something to dereference before any load.
ZeltoSimulationSession::ZeltoSimulationSession(std::optional<MissionTrajectory> trajectory)
    : elements_(std::make_shared<const std::vector<TLEElements>>()),
      renderInfoMap_(std::make_shared<const RenderInfoMap>()),
      liveness_(std::make_shared<Liveness>(Liveness{this})) {
    if (trajectory) {
        trajectoryTrailPoints_ = trailOf(*trajectory);
        // Trail points are read before the trajectory is moved into the interpolator.
        trajectoryInterpolator_.emplace(std::move(*trajectory));
    }
}

// Liveness goes first so that results posted from here on find no session; the worker's destructor
// then waits for a job under way. The pending completion is not called.
ZeltoSimulationSession::~ZeltoSimulationSession() {
    liveness_.reset();
    worker_.reset();
}

void ZeltoSimulationSession::assertMainThread() const { platform::dispatch::requireMainThread("ZeltoSimulationSession"); }

void ZeltoSimulationSession::reloadSatellites(std::vector<TLEElements> elements, PropagatorCaching caching) {
    assertMainThread();
    // A fresh shared vector: a job under way keeps the element set it captured.
    elements_ = std::make_shared<const std::vector<TLEElements>>(std::move(elements));
    const std::vector<TLEElements>& loaded = *elements_;

    shellClassificationMap_ = ZeltoSceneBuilder::buildShellClassificationMap(loaded);
    renderInfoMap_ = std::make_shared<const RenderInfoMap>(
        ZeltoSceneBuilder::buildRenderInfoMap(loaded, shellClassificationMap_));
    // Bumped with the new render information, so base states made from an older map no longer fit.
    ++loadVersion_;
    nameMap_ = ZeltoSceneBuilder::buildNameMap(loaded);
    bucketAssignment_ = ZeltoSceneBuilder::buildBucketAssignment(loaded, shellClassificationMap_);

    cachedPropagators_.reset();
    // Element sets that SGP4Propagator::create rejects are left out, so the propagator list can be
    // shorter than the element list.
    if (caching == PropagatorCaching::cached) {
        auto propagators = std::make_shared<std::vector<SGP4Propagator>>();
        propagators->reserve(loaded.size());
        for (const TLEElements& e : loaded) {
            if (auto p = SGP4Propagator::create(e)) propagators->push_back(std::move(*p));
        }
        cachedPropagators_ = std::move(propagators);
    }

    constellationElementIndices_.clear();
    gpsNoradIDs_.clear();
    for (const NavigationConstellation& c : navigationConstellations) {
        std::vector<size_t> indices;
        // Indices into the element vector, read by generateGPSTracks; they match only the current
        // load.
        for (size_t i = 0; i < loaded.size(); ++i) {
            if (nameMatchesAny(loaded[i].name, c.namePatterns)) indices.push_back(i);
        }
        if (c.key == "gps") {
            for (size_t i : indices) gpsNoradIDs_.insert(loaded[i].noradID);
        }
        constellationElementIndices_.insert_or_assign(std::string(c.key), std::move(indices));
    }

    // Also bumps the generation, so a job under way for the old load is dropped when it returns.
    dropPropagationState();
}

void ZeltoSimulationSession::dropPropagationState() {
    // A propagation still under way belongs to what is dropped here.
    ++generation_;
    currentSnapshot_.reset();
    previousSnapshot_.reset();
    gpuStateDate_.reset();
    baseGPSTracks_.clear();
    extrapolatedGPSTracks_.clear();
    gpsTrackOrbitalInfo_.clear();
}

void ZeltoSimulationSession::propagateNow(Date date, PropagationCompletion completion) {
    assertMainThread();
    // Nothing loaded: the completion runs at once with nothing.
    if (elements_->empty()) {
        if (completion) completion(std::nullopt);
        return;
    }
    if (isPropagating_) {
        // A job for the current generation is already running: this request is turned away, not
        // queued.
        if (runningGeneration_ == generation_) {
            if (completion) completion(std::nullopt);
            return;
        }
        // The one under way was dropped: this request runs as soon as it returns.
        auto replaced = std::exchange(deferred_, DeferredRequest{date, std::move(completion)});
        if (replaced && replaced->completion) replaced->completion(std::nullopt);
        return;
    }
    startPropagation(date, std::move(completion));
}

void ZeltoSimulationSession::startPropagation(Date date, PropagationCompletion completion) {
    // The job holds shared, immutable inputs and storage handed over to it;
    // it never touches the session.
    std::optional<ZeltoSnapshot> storage = std::exchange(spareSnapshot_, std::nullopt);
    auto job = [elements = elements_, propagators = cachedPropagators_, renderInfo = renderInfoMap_,
                loadVersion = loadVersion_, date, generation = generation_,
                liveness = std::weak_ptr<Liveness>(liveness_), storage = std::move(storage)]() mutable {
        PropagationOutput output;
        // Cached propagators are used when the load has them; otherwise the element sets are
        // propagated directly.
        output.items = propagators ? BulkPropagator::propagateToNormalizedWithVelocity(*propagators, date)
                                   : BulkPropagator::propagateToNormalizedWithVelocity(*elements, date);
        // The job drops its references as soon as it is done with each input.
        elements.reset();
        propagators.reset();
        // The snapshot's maps are plain data: built here, off the main thread.
        if (storage) {
            output.positions = std::move(storage->positions);
            output.velocities = std::move(storage->velocities);
            storage.reset();
        }
        // The snapshot's maps and the base GPU states are independent: side by side.
        tbb::parallel_invoke(
            [&] {
                output.positions.assignWithTwin(
                    output.items, [](const NormalizedStateWithVelocity& item) { return item.position; },
                    output.velocities, [](const NormalizedStateWithVelocity& item) { return item.velocity; });
            },
            [&] { fillBaseStates(output.items, *renderInfo, output.baseStates); });
        output.loadVersion = loadVersion;
        renderInfo.reset();
        platform::dispatch::MainQueue::main().post(
            [liveness = std::move(liveness), generation, date,
             result = std::optional<PropagationOutput>(std::move(output))]() mutable {
                // The session is reached only while alive; finishPropagation then checks the
                // generation.
                if (auto alive = liveness.lock()) alive->session->finishPropagation(generation, date, std::move(result));
            });
    };
    // A job that throws reports back with nothing, so the session is free again.
    auto failed = [liveness = std::weak_ptr<Liveness>(liveness_), generation = generation_, date] {
        platform::dispatch::MainQueue::main().post([liveness, generation, date] {
            if (auto alive = liveness.lock()) alive->session->finishPropagation(generation, date, std::nullopt);
        });
    };
    // A worker that cannot be started is tried again by the next request.
    if (!worker_)
        platform::dispatch::startThread("ZeltoSimulationSession", "satellites are propagated on the main thread",
                                        [this] { worker_ = std::make_unique<PropagationWorker>(); });
    // Set before submitting; both paths post their result to the main queue, so finishPropagation
    // cannot run before these are set.
    isPropagating_ = true;
    runningGeneration_ = generation_;
    pendingCompletion_ = std::move(completion);
    // Either way the result comes back through the main queue.
    if (worker_) worker_->submit(std::move(job), std::move(failed));
    else PropagationWorker::runJob(std::move(job), failed);
}

void ZeltoSimulationSession::startDeferred() {
    // Taken out first, so startPropagation below can store a fresh request state.
    auto request = std::exchange(deferred_, std::nullopt);
    if (!request) return;
    // The load may have been emptied since the request waited, so it is checked again as
    // propagateNow does.
    if (elements_->empty()) {
        if (request->completion) request->completion(std::nullopt);
        return;
    }
    startPropagation(request->date, std::move(request->completion));
}

void ZeltoSimulationSession::finishPropagation(uint64_t generation, Date date,
                                               std::optional<PropagationOutput>&& result) {
    // The pending completion is moved out before startDeferred, which stores a new one through
    // startPropagation.
    isPropagating_ = false;
    PropagationCompletion completion = std::move(pendingCompletion_);
    pendingCompletion_ = nullptr;
    // Reset or reloaded meanwhile: the result describes satellites or a date
    // that no longer apply. A failed job has nothing to give.
    if (generation != generation_ || !result) {
        // The waiting request starts before the stale completion is told nothing.
        startDeferred();
        if (completion) completion(std::nullopt);
        return;
    }
    PropagationOutput& output = *result;

    // The snapshot about to be dropped keeps its storage for the next propagation.
    if (previousSnapshot_ && currentSnapshot_) spareSnapshot_ = std::move(previousSnapshot_);
    previousSnapshot_ = std::move(currentSnapshot_);
    currentSnapshot_.emplace(date, std::move(output.positions), std::move(output.velocities));
    gpuStateDate_ = date;
    // After the first result previous and current are the same snapshot, so both are set from then
    // on until dropped.
    if (!previousSnapshot_) previousSnapshot_ = currentSnapshot_;

    if (completion) {
        // Items, base states and load version move to the caller, for buildGPUStates to take up.
        completion(PropagationResults{std::move(output.items), date, std::move(output.baseStates), output.loadVersion});
    }
}

bool ZeltoSimulationSession::preparedStatesFit(const PropagationResults& results) const {
    // Prepared states are used only if made under the current load with one state per item:
    // results kept across a reload carry the old version and are rebuilt. Empty results always
    // take statesFromScratch.
    return results.loadVersion == loadVersion_ && results.baseStates.size() == results.items.size() &&
           !results.items.empty();
}

std::vector<GPUSatelliteState> ZeltoSimulationSession::statesFromScratch(const PropagationResults& results) const {
    std::vector<GPUSatelliteState> states;
    fillBaseStates(results.items, *renderInfoMap_, states);
    return states;
}

std::vector<GPUSatelliteState> ZeltoSimulationSession::buildGPUStates(const PropagationResults& results,
                                                                      const SizeModifier& sizeModifier) const {
    assertMainThread();
    // Copies the prepared states and leaves results intact.
    std::vector<GPUSatelliteState> states = preparedStatesFit(results) ? results.baseStates : statesFromScratch(results);
    applySizeModifier(results.items, sizeModifier, states);
    return states;
}

std::vector<GPUSatelliteState> ZeltoSimulationSession::buildGPUStates(PropagationResults&& results,
                                                                      const SizeModifier& sizeModifier) const {
    assertMainThread();
    std::vector<GPUSatelliteState> states =
        preparedStatesFit(results) ? std::move(results.baseStates) : statesFromScratch(results);
    applySizeModifier(results.items, sizeModifier, states);
    return states;
}

void ZeltoSimulationSession::generateGPSTracks() {
    assertMainThread();
    baseGPSTracks_.clear();
    gpsTrackOrbitalInfo_.clear();
    // Without a snapshot the trails end up empty.
    if (currentSnapshot_) {
        const auto& trailConfigs = SatelliteClassification::shared().trailConfigs;
        const ZeltoSnapshot& snapshot = *currentSnapshot_;
        const std::vector<TLEElements>& loaded = *elements_;
        for (const NavigationConstellation& c : navigationConstellations) {
            const auto config = trailConfigs.find(c.key);
            const auto indices = constellationElementIndices_.find(c.key);
            if (config == trailConfigs.end() || indices == constellationElementIndices_.end()) continue;
            // Trails follow constellation order, then element order. A satellite missing from the
            // snapshot gets no trail and no info, so gpsTrackOrbitalInfo_ stays index-aligned with
            // baseGPSTracks_.
            for (size_t index : indices->second) {
                const NoradID id = loaded[index].noradID;
                const auto r = snapshot.positions.find(id);
                const auto v = snapshot.velocities.find(id);
                if (r == snapshot.positions.end() || v == snapshot.velocities.end()) continue;
                auto trail = NavigationTrails::build(r->second, v->second, config->second.steps,
                                                     config->second.stepDt, config->second.color);
                // A non-positive step count yields no points; its orbit info is dropped with it.
                if (trail.track.points.empty()) continue;
                baseGPSTracks_.push_back(std::move(trail.track));
                gpsTrackOrbitalInfo_.push_back(trail.info);
            }
        }
    }
    // Extrapolated trails start again at offset zero.
    extrapolatedGPSTracks_ = baseGPSTracks_;
}

void ZeltoSimulationSession::extrapolateGPSTracks(float dt) {
    assertMainThread();
    // dt counts from when the trails were generated.
    NavigationTrails::extrapolate(baseGPSTracks_, gpsTrackOrbitalInfo_, dt, extrapolatedGPSTracks_);
}

void ZeltoSimulationSession::updateTrajectoryMarker(Date date) {
    assertMainThread();
    // Without a trajectory the marker is cleared.
    missionMarkerState_ = trajectoryInterpolator_ ? trajectoryInterpolator_->interpolate(date) : std::nullopt;
}

void ZeltoSimulationSession::reset() {
    assertMainThread();
    dropPropagationState();
    // Unlike reload, reset also clears the marker.
    missionMarkerState_.reset();
}

Float4 ZeltoSimulationSession::trajectoryColor() const {
    if (!trajectoryInterpolator_) return defaultTrajectoryColor;
    const auto& color = trajectoryInterpolator_->trajectory().color;
    // Fewer than four entries fall back to the default; extra entries are ignored.
    if (color.size() < 4) return defaultTrajectoryColor;
    return Float4(color[0], color[1], color[2], color[3]);
}

float ZeltoSimulationSession::trajectoryMarkerSize() const {
    return trajectoryInterpolator_ ? trajectoryInterpolator_->trajectory().markerSize : defaultTrajectoryMarkerSize;
}

} // namespace zelto
