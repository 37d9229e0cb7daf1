/*
 * Runs the screen saver: the factories build it on the main thread from a GPU device, a renderer
 * and a satellite data manager, and start() loads the catalogue, syncs it and opens with a camera
 * sweep. tick() and the renderer's per-frame callback then cycle camera presets, request
 * propagations, refresh GPS tracks and drive follow mode. Background work reaches the object only
 * through a weak Token, so it finds nothing once the object is destroyed. stop() cancels the run's
 * tasks and clears the scene, and fullStop() also releases the satellite data. Screenshot mode
 * pins the camera and clock, loads and syncs, waits a settle delay, then writes a ready marker
 * file.
 */
#include "ZeltoScreensaver/ScreensaverViewModel.hpp"

#include "ReadyMarker.hpp"
#include "ScreenshotSettings.hpp"

#include "ZeltoCore/CountryBorders.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TextCase.hpp"
#include "ZeltoCore/TileCoordinate.hpp"
#include "ZeltoCore/UpdateChecker.hpp"
#include "ZeltoRuntime/FrameEphemeris.hpp"
#include "ZeltoRuntime/RodriguesExtrapolation.hpp"
#include "ZeltoRuntime/ZeltoSceneBuilder.hpp"
#include "ZeltoViz/BorderLevels.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Dispatch/StartThread.hpp"
#include "Log/Log.hpp"
#include "Store/StoreError.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <random>
#include <string_view>

namespace zelto {
namespace {

using platform::dispatch::CancellableTask;
using platform::dispatch::MainQueue;

// Fixed per-frame advance of animationTime, so breathing speed follows the frame count rather than
// wall time.
constexpr float frameStep = 1.0f / 60.0f;
constexpr double legendPeriod = 53;  // 45 hidden, 1.5 in, 5 shown, 1.5 out
// Seconds between attribution switches; updateAttribution counts from lastAttributionTime.
constexpr double attributionPeriod = 28;
// Delay after the screenshot sync completes before the ready marker is written.
constexpr double screenshotSettleSeconds = 3;
// Added to the preset, legend and attribution timestamps in screenshot runs, which puts them far
// ahead of now.
constexpr double screenshotStampOffset = 999999;
constexpr std::string_view naturalEarthHost = "naturalearthdata.com";

// The host name of a "scheme://host[:port][/path]" address.
std::string hostOf(std::string_view address) {
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    // Cuts at the first port, path, query or fragment delimiter, so "b:1/c" yields "b"; with none
    // found, npos makes substr keep the rest.
    const auto end = address.find_first_of(":/?#");
    return std::string(address.substr(0, end));
}

// Turns a captured exception into text for logs: the what() of a std::exception, or "unknown
// error" for a null pointer or any other thrown type.
std::string describe(std::exception_ptr error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

float clampUnit(float x) { return std::clamp(x, -1.0f, 1.0f); }

std::mt19937_64& randomEngine() {
    // One engine per thread, seeded once from random_device on that thread's first call.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

} // namespace

// The view model as its tasks see it: they keep this weakly and find the view
// model gone when it is.
struct ScreensaverViewModel::Token {
    // Non-owning pointer back to the view model; it is only read after a weak_ptr to this Token
    // locks, and the destructor releases the Token first.
    ScreensaverViewModel* viewModel;
};

// One propagation request of the view model.
struct ScreensaverViewModel::PropagationTask {
    bool cancelled = false;  // a newer request replaced it; its result is still uploaded
    bool runEnded = false;   // the run it was made for has stopped; nothing is uploaded
};

std::unique_ptr<ScreensaverViewModel> ScreensaverViewModel::make() {
    // Uses a headless device; the two-argument overload goes on to default Options.
    return make(platform::gpu::Device::makeHeadless());
}

std::unique_ptr<ScreensaverViewModel> ScreensaverViewModel::make(std::shared_ptr<platform::gpu::Device> device) {
    return make(std::move(device), Options{});
}

std::unique_ptr<ScreensaverViewModel> ScreensaverViewModel::make(std::shared_ptr<platform::gpu::Device> device,
                                                                 Options options) {
    // Construction must happen on the main thread, since the callbacks and posted work all run
    // there.
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    // A null device or a renderer that fails to build gives nullptr rather than a half-made view
    // model.
    if (!device) {
        platform::log::system("ZeltoScreensaver: MTLCreateSystemDefaultDevice() returned nil");
        return nullptr;
    }
    auto renderer = MetalRenderer::make(device);
    if (!renderer) {
        platform::log::system("ZeltoScreensaver: MetalRenderer init failed (shader loading?)");
        return nullptr;
    }
    std::unique_ptr<ZeltoDataManager> dataManager;
    try {
        dataManager = std::make_unique<ZeltoDataManager>(options.dataSettings);
    } catch (...) {
        // No catalogue on disk (a read-only home, a file where the folder
        // goes, a full disk, a file another program holds): the run still
        // shows the shipped satellites, from memory.
        const std::string cause = describe(std::current_exception());
        // Second attempt keeps everything in memory; only if that also throws does construction
        // fail, logging the first cause.
        try {
            dataManager = ZeltoDataManager::inMemory(options.dataSettings);
        } catch (...) {
            platform::log::system("ZeltoScreensaver: ZeltoDataManager init failed: %s", cause.c_str());
            return nullptr;
        }
        // Appends the data manager's in-memory note to the first failure's cause so the log says
        // the run continues without a catalogue.
        platform::log::system("ZeltoScreensaver: ZeltoDataManager init failed: %s%s", cause.c_str(),
                              ZeltoDataManager::inMemoryForThisRun);
    }
    return std::unique_ptr<ScreensaverViewModel>(
        new ScreensaverViewModel(std::move(device), std::move(renderer), std::move(dataManager), std::move(options)));
}

ScreensaverViewModel::ScreensaverViewModel(std::shared_ptr<platform::gpu::Device> device,
                                           std::unique_ptr<MetalRenderer> renderer,
                                           std::unique_ptr<ZeltoDataManager> dataManager, Options options)
    : options_(std::move(options)),
      device_(std::move(device)),
      renderer_(std::move(renderer)),
      dataManager_(std::move(dataManager)),
      token_(std::make_shared<Token>(Token{this})) {
    // Camera timing and breathing values are copied from the shared classification config once, at
    // construction.
    const auto& camera = SatelliteClassification::shared().cameraConfig;
    // Every group definition starts enabled.
    enabledGroups = SatelliteGroupSet(SatelliteGroupDefinition::allCases().begin(),
                                      SatelliteGroupDefinition::allCases().end());
    cycleInterval = camera.viewCycleInterval;
    followPickInterval = camera.followPickInterval;
    autoRotateSpeed = camera.autoRotateSpeed;
    breatheFreq = camera.breatheFrequency;
    breatheDistAmp = camera.breatheDistanceAmplitude;
    breatheElevAmp = camera.breatheElevationAmplitude;
    // Exactly two attribution lines; updateAttribution cycles its index modulo 2 to match.
    attributions = {"Satellite data via CelesTrak · " + hostOf(options_.dataSettings.serviceBaseAddress),
                    "Country borders via Natural Earth · " + std::string(naturalEarthHost)};

    session_ = std::make_unique<ZeltoSimulationSession>();
    sky_ = std::make_unique<ScreensaverSky>(*renderer_);
    // Left empty unless the options supply a time source, so the clock falls back to its own
    // default.
    SimulationClock::NowSource clockNow;
    if (options_.now) clockNow = options_.now;
    // The clock is started at now(), which honours an injected time source.
    clock_ = std::make_unique<SimulationClock>(now(), clockNow);
    // Defaults must be set before loadScreenshotConfig, which reads them.
    if (!options_.defaults) options_.defaults = platform::saver::Defaults::standard();
    loadScreenshotConfig();
    const char* gpuName = device_->rendererName();
    platform::log::system("ZeltoScreensaver: ScreensaverViewModel initialized (%s GPU)", gpuName ? gpuName : "");
}

ScreensaverViewModel::~ScreensaverViewModel() {
    // Releasing the Token first makes every pending weak lock fail, so no task or posted closure
    // reaches this object during or after destruction.
    token_.reset();
    // The renderer and the clock outlive nothing that calls back into this object.
    renderer_->onFrame = nullptr;
    clock_->onAutoReset = nullptr;
    // Border loader threads still running are waited for here; finished ones were already dropped
    // by startBorderTask.
    for (auto& loader : borderLoaders_)
        if (loader.thread.joinable()) loader.thread.join();
}

Date ScreensaverViewModel::now() const { return options_.now ? options_.now() : Date::now(); }

// Seconds since the Date reference point; all tick timers compare these values.
double ScreensaverViewModel::wallNow() const { return now().timeIntervalSinceReferenceDate; }

// Keeps about 540 simulated seconds between trail refreshes, clamped to 2–30 s. At warp 60 that is
// 9 s; at warp 1, 540 is cut to 30; at warp 1000, 0.54 is raised to 2.
double ScreensaverViewModel::trailRefreshInterval(double timeWarp) {
    const double quotient = 540.0 / timeWarp;
    // Written as a negated test so a NaN or infinite quotient (warp zero) also yields 30; a
    // negative warp gives a negative quotient, which max raises to 2.
    if (!(quotient < 30)) return 30;
    return std::max(quotient, 2.0);
}

// MARK: - Run lifecycle

void ScreensaverViewModel::start() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    platform::log::system("ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=%d)",
                          isScreenshotMode ? 1 : 0);
    isPaused = false;
    // Cleared here and set only once this run's sync has been started, so stop() can tell whether
    // a sync belongs to this run.
    runSyncStarted_ = false;

    // Both callbacks capture the Token weakly; stop() and the destructor also clear them.
    std::weak_ptr<Token> weak = token_;
    clock_->onAutoReset = [weak] {
        if (auto token = weak.lock()) {
            // On an automatic clock reset the session is cleared and a fresh propagation is
            // requested at the new date.
            token->viewModel->session_->reset();
            token->viewModel->propagateNow();
        }
    };
    renderer_->onFrame = [weak] {
        if (auto token = weak.lock()) token->viewModel->interpolateFrame();
    };
    startBorderTask();

    // Screenshot runs skip the intro sweep, the preset timers and the update check.
    if (isScreenshotMode) {
        startScreenshotRun();
        return;
    }

    // The ephemeris is applied before the opening view is computed because it sets the earth's
    // rotation, which the model matrix below uses.
    applyEphemeris(clock_->continuousDate());

    // Open above the meridian of 100° west on the rotated globe.
    const auto& cameraConfig = SatelliteClassification::shared().cameraConfig;
    ArcballCamera& camera = renderer_->camera();
    const Float3 q = TileCoordinate::latLonToSphere(40.0f, -100.0f, 1.0f);
    // Rotates the 40°N 100°W point into world space; its atan2(z, x) gives the camera azimuth
    // above that point.
    const glm::vec4 p = renderer_->earthNode().modelMatrix() * glm::vec4(q, 1.0f);
    camera.distance = cameraConfig.introStartDistance;
    camera.setAzimuthElevation(std::atan2(p.z, p.x), cameraConfig.introStartElevation);
    const float openingAzimuth = camera.azimuth();

    const double t = wallNow();
    // The first preset change is pushed past the intro hold, sweep and closing hold, so tick()
    // waits for the intro plus one cycle interval.
    lastCycleTime = t + cameraConfig.introHoldDuration + cameraConfig.introSweepDuration +
                    cameraConfig.introCloseHoldDuration;
    lastPropagationTime = lastFollowPickTime = lastGPSTrackRefreshTime = lastLegendShowTime = lastAttributionTime = t;

    startUpdateCheck();

    // The load runs as a task posted to the task's queue; the closure holds the task weakly so it
    // does not keep itself alive, and a cancelled or gone task or view model skips the load.
    loadTask_ = CancellableTask::make();
    loadTask_->post([weak, task = std::weak_ptr<CancellableTask>(loadTask_), openingAzimuth] {
        auto token = weak.lock();
        auto self = task.lock();
        if (token && self) token->viewModel->runLoadPhases(self, openingAzimuth);
    });
}

void ScreensaverViewModel::loadFromCatalogue(const SatelliteGroupSet& groups) {
    // Loads the chosen groups from the catalogue file.
    try {
        dataManager_->loadSatellites(groups);
    } catch (const platform::store::StoreError& error) {
        // Another program took the file after it was opened and holds it past
        // the start's wait: this run goes on from memory, unless a sync (an
        // earlier run's, stopped but not yet ended) still works on the file.
        if (error.kind() != platform::store::StoreError::Kind::busy || dataManager_->isInMemory() ||
            !dataManager_->continueInMemory())
            throw;
        // The busy file has been given up for memory, so the second load reads from there and any
        // other error in it propagates.
        const std::string cause = error.what();
        platform::log::system("ZeltoScreensaver: catalogue file unavailable: %s%s", cause.c_str(),
                              ZeltoDataManager::inMemoryForThisRun);
        dataManager_->loadSatellites(groups);
    }
}

void ScreensaverViewModel::runLoadPhases(const std::shared_ptr<CancellableTask>& task, float openingAzimuth) {
    // Copied so that later edits to enabledGroups do not change what this run loads and syncs.
    const SatelliteGroupSet groups = enabledGroups;
    try {
        loadFromCatalogue(groups);
        reloadSatellites(groups);
        platform::log::system("ZeltoScreensaver: Phase 1 loaded %lld satellites from local DB",
                              static_cast<long long>(satelliteCount));
    } catch (...) {
        platform::log::system("ZeltoScreensaver: Phase 1 load failed: %s", describe(std::current_exception()).c_str());
    }

    std::weak_ptr<Token> weak = token_;
    // Set before the sync is started, so a stop() from here on checks for an unfinished sync.
    runSyncStarted_ = true;
    dataManager_->sync(
        [weak, task, groups, openingAzimuth](std::exception_ptr error) {
            auto token = weak.lock();
            // A gone view model or a cancelled run ignores the result, with no reload, log or
            // sweep.
            if (!token || task->isCancelled()) return;
            ScreensaverViewModel& vm = *token->viewModel;
            if (!error) {
                vm.reloadSatellites(groups);
                platform::log::system("ZeltoScreensaver: Phase 2 sync complete, %lld satellites",
                                      static_cast<long long>(vm.satelliteCount));
            } else {
                // On sync failure the satellites from the local load stay on screen.
                platform::log::system("ZeltoScreensaver: Phase 2 sync failed (cached data OK): %s",
                                      describe(error).c_str());
            }
            const auto& cameraConfig = SatelliteClassification::shared().cameraConfig;
            // The continuation holds the task weakly: the task keeps it.
            task->sleep(cameraConfig.introHoldDuration, [weak, weakTask = std::weak_ptr<CancellableTask>(task),
                                                         openingAzimuth] {
                auto token = weak.lock();
                auto task = weakTask.lock();
                if (!token || !task || task->isCancelled()) return;
                const auto& config = SatelliteClassification::shared().cameraConfig;
                // Sweeps through the peak distance to the target view, keeping the opening azimuth
                // so the sweep starts from where the camera opened.
                token->viewModel->renderer_->camera().animateToVia(
                    config.introPeakDistance, config.introTargetDistance, openingAzimuth,
                    config.introTargetElevation, Float3(0.0f), config.introSweepDuration);
            });
        },
        task->stopToken());
}

void ScreensaverViewModel::startBorderTask() {
    // Loaders that have finished are let go here; the others are joined on destruction.
    borderLoaders_.remove_if([](BorderLoader& loader) { return loader.finished->load(); });
    borderTask_ = CancellableTask::make();
    auto& loader = borderLoaders_.emplace_back();
    // The flag is shared with the thread, so it stays valid even after the loader entry is
    // removed.
    loader.finished = std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread captures only the weak Token and the flag, never the loader entry itself.
        loader.thread = std::jthread([weak = std::weak_ptr<Token>(token_), finished = loader.finished] {
            try {
                // The levels of detail are made here, off the main thread.
                auto levels = std::make_shared<BorderLevels>(BorderLevels::fromOutlines(CountryBorders::load()));
                // The finished levels go to the main queue, where the renderer is updated only if
                // the view model still exists.
                MainQueue::main().post([weak, levels] {
                    if (auto token = weak.lock()) {
                        token->viewModel->renderer_->updateCountryBorderLevels(std::move(*levels));
                    }
                });
            } catch (...) {
                platform::log::system("ZeltoScreensaver: country borders failed: %s",
                                      describe(std::current_exception()).c_str());
            }
            // Set on success and on failure alike, so a failed loader is also cleaned up.
            finished->store(true);
        });
    } catch (...) {
        // Thread creation failed: the just-added loader entry has no thread and is removed.
        platform::log::system("ZeltoScreensaver: country borders failed: %s",
                              describe(std::current_exception()).c_str());
        borderLoaders_.pop_back();
    }
}

void ScreensaverViewModel::startUpdateCheck() {
    // An injected check from the options replaces the shared update checker.
    auto check = options_.checkForUpdate;
    if (!check) {
        // The default check asks the shared checker with fixed arguments.
        check = [] { return UpdateChecker::shared().checkForUpdate("screensaver", 836, std::string_view("1ca1b52")); };
    }
    // Detached: a slow network must not hold up the end of the process. It
    // touches the view model only through the main queue, and only while
    // the view model exists.
    platform::dispatch::startThread("ZeltoScreensaver", "no update check this run", [&] {
        // The check and the weak Token are moved into the thread, which outlives this call.
        std::thread([weak = std::weak_ptr<Token>(token_), check = std::move(check)] {
            std::optional<PlatformInfo> record;
            try {
                // Any exception is treated the same as "no update found".
                record = check();
            } catch (...) {
            }
            if (!record) return;
            MainQueue::main().post([weak] {
                // Only a found update is reported, by setting updateAvailable on the main thread.
                if (auto token = weak.lock()) token->viewModel->updateAvailable = true;
            });
        }).detach();
    });
}

void ScreensaverViewModel::reloadSatellites(const SatelliteGroupSet& groups) {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    try {
        // On a failed load the session keeps its previous satellites and nothing is repropagated.
        dataManager_->loadSatellites(groups);
    } catch (...) {
        return;
    }
    session_->reloadSatellites(dataManager_->satellites().get(), PropagatorCaching::none);
    satelliteCount = static_cast<int64_t>(session_->satelliteCount());
    // The set of Corvane IDs is rebuilt from the session's elements each time, so it never keeps
    // IDs from an earlier catalogue.
    corvaneNoradIDs.clear();
    for (const TLEElements& e : session_->elements()) {
        if (SatelliteClassification::isCorvane(e.name, e.noradID)) corvaneNoradIDs.insert(e.noradID);
    }
    // New satellites get positions at once rather than at the next tick.
    propagateNow();
}

// Scales point sizes in follow mode: the followed satellite is drawn 4x and all others 0.5x. With
// base 2, the followed one is 8 and the rest 1; when not following, every satellite keeps 2.
float ScreensaverViewModel::followSize(std::optional<NoradID> followed, bool following, NoradID id, float baseSize) {
    if (!following || !followed) return baseSize;
    return id == *followed ? baseSize * 4.0f : baseSize * 0.5f;
}

void ScreensaverViewModel::propagateNow() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    const Date date = clock_->continuousDate();
    const std::optional<NoradID> followed = followedSatelliteID;
    // Follow sizing is decided when the request is made, not when its result arrives.
    const bool following = followed.has_value() && currentPreset == ScreensaverPreset::follow;

    // The previous request is only marked cancelled; its result is still uploaded, and at most one
    // task is tracked at a time.
    if (propagationTask_) propagationTask_->cancelled = true;
    auto task = std::make_shared<PropagationTask>();
    propagationTask_ = task;
    session_->propagateNow(date, [weak = std::weak_ptr<Token>(token_), task, followed,
                                  following](std::optional<PropagationResults> results) {
        auto token = weak.lock();
        if (!token) return;
        ScreensaverViewModel& vm = *token->viewModel;
        // Clears the tracked task only if no newer request has replaced it.
        if (vm.propagationTask_ == task) vm.propagationTask_.reset();
        // A result that arrives after its run stopped would draw satellites
        // into a scene that was cleared.
        if (!results || task->runEnded) return;
        // States are built with the sizes captured at request time, then uploaded, and GPS tracks
        // are regenerated from the new positions.
        const auto states = vm.session_->buildGPUStates(
            std::move(*results),
            [followed, following](NoradID id, float base) { return followSize(followed, following, id, base); });
        vm.uploadGPUStates(states);
        vm.session_->generateGPSTracks();
        vm.renderer_->updateOrbitTracks(vm.gpsOrbitTrackPoints());
    });
}

void ScreensaverViewModel::uploadGPUStates(const std::vector<GPUSatelliteState>& states) {
    // The GPU states are copied field by field into the extrapolator's own SatelliteState layout,
    // keeping their order.
    std::vector<SatelliteState> copies(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        copies[i].position = states[i].position;
        copies[i].velocity = states[i].velocity;
        copies[i].size = states[i].size;
        copies[i].color = states[i].color;
    }
    renderer_->extrapolator().uploadStates(copies);
}

void ScreensaverViewModel::reuploadGPUStates() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    // Rebuilds GPU states from the latest snapshot without a new propagation, so size changes take
    // effect at once; with no snapshot nothing is uploaded.
    const auto& snapshot = session_->currentSnapshot();
    if (!snapshot) return;
    const bool following = followedSatelliteID.has_value() && currentPreset == ScreensaverPreset::follow;
    const auto& renderInfo = session_->renderInfoMap();
    std::vector<GPUSatelliteState> states;
    states.reserve(snapshot->positions.size());
    for (const auto& [id, position] : snapshot->positions) {
        const auto info = renderInfo.find(id);
        // Satellites without render info are skipped; a missing velocity uploads as zero, which
        // keeps that point still.
        if (info == renderInfo.end()) continue;
        const auto velocity = snapshot->velocities.find(id);
        states.emplace_back(position, velocity != snapshot->velocities.end() ? velocity->second : Float3(0.0f),
                            followSize(followedSatelliteID, following, id, info->second.baseSize),
                            info->second.color);
    }
    uploadGPUStates(states);
}

void ScreensaverViewModel::stop() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    platform::log::system("ZeltoScreensaver: ScreensaverViewModel.stop() called");
    isPaused = true;
    // A sync that the stop cuts short ends without a word of its own: its
    // result is not taken. One that has already ended has nothing to say:
    // only its completion, which the stop drops, waits on the main queue.
    // An earlier run's sync that still works is none of this run's.
    if (loadTask_ && !loadTask_->isCancelled() && runSyncStarted_ &&
        dataManager_->hasUnfinishedSync(loadTask_->stopToken()))
        platform::log::system("ZeltoScreensaver: Phase 2 sync stopped: the run ended");
    runSyncStarted_ = false;
    if (auto task = std::exchange(loadTask_, nullptr)) task->cancel();
    if (auto task = std::exchange(borderTask_, nullptr)) task->cancel();
    // The propagation in flight is marked as belonging to an ended run, so its callback uploads
    // nothing into the cleared scene.
    if (auto task = std::exchange(propagationTask_, nullptr)) {
        task->cancelled = true;
        task->runEnded = true;
    }
    // Follow mode ends before the buffers are cleared; its track and state uploads are then wiped
    // by clearAllBuffers.
    stopFollowMode();
    renderer_->onFrame = nullptr;
    clock_->onAutoReset = nullptr;
    session_->reset();
    renderer_->clearAllBuffers();
    cachedGPSTrackPoints.reset();
    // Resets the cache frame so the next track request rebuilds from the cleared session instead
    // of returning stale lines.
    cachedGPSTrackFrame = -1;
}

void ScreensaverViewModel::fullStop() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    platform::log::system("ZeltoScreensaver: fullStop() called — releasing satellite data");
    stop();
    // Unlike stop(), this also drops the loaded satellites, so a later start() must load them
    // again.
    dataManager_->unloadSatellites();
    satelliteCount = 0;
    followTrail.clear();
    corvaneNoradIDs.clear();
}

// Computes the sun, moon and GMST for a date and passes them to the sky.
void ScreensaverViewModel::applyEphemeris(Date date) { sky_->apply(FrameEphemerisProvider::compute(date)); }

// MARK: - Tick scheduling

void ScreensaverViewModel::tick() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    // Nothing runs while paused, between stop() and the next start().
    if (isPaused) return;
    const double t = wallNow();
    // Lets the clock auto-reset, which through onAutoReset resets the session and repropagates.
    clock_->checkDriftAndReset();

    if (isScreenshotMode) {
        // In screenshot mode only propagation continues, and it ends once the ready marker has
        // been signalled, leaving the scene frozen.
        if (!screenshotReadySignaled && t - lastPropagationTime >= propagationInterval) {
            lastPropagationTime = t;
            propagateNow();
        }
        return;
    }

    const bool longDwell = currentPreset == ScreensaverPreset::leo || currentPreset == ScreensaverPreset::polar;
    // LEO and polar views stay 3 s longer than the cycle interval. Right after start() the
    // difference is negative until the intro has passed.
    if (t - lastCycleTime >= cycleInterval + (longDwell ? 3 : 0)) {
        lastCycleTime = t;
        nextPresetAt(t);
    }
    if (t - lastPropagationTime >= propagationInterval) {
        lastPropagationTime = t;
        propagateNow();
    }
    // The refresh interval is computed from the current warp each tick, so a warp change takes
    // effect at once.
    if (t - lastGPSTrackRefreshTime >= trailRefreshInterval(clock_->timeWarp())) {
        lastGPSTrackRefreshTime = t;
        session_->generateGPSTracks();
        renderer_->updateOrbitTracks(gpsOrbitTrackPoints());
    }
    // A new follow target is picked every followPickInterval seconds, and only while the follow
    // preset is active.
    if (currentPreset == ScreensaverPreset::follow && t - lastFollowPickTime >= followPickInterval) {
        lastFollowPickTime = t;
        pickRandomLEOSatellite();
    }
    updateLegendAlpha(t);
    updateAttribution(t);
}

void ScreensaverViewModel::nextPreset() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    nextPresetAt(wallNow());
}

void ScreensaverViewModel::nextPresetAt(double t) {
    // Follow mode is ended before leaving the follow preset, resetting sizes, trail and camera
    // target.
    if (currentPreset == ScreensaverPreset::follow) stopFollowMode();
    // Advances cyclically through presetOrder, wrapping to the first entry after the last.
    presetIndex = (presetIndex + 1) % static_cast<int>(presetOrder.size());
    currentPreset = presetOrder[static_cast<size_t>(presetIndex)];

    const auto& config = SatelliteClassification::shared().cameraConfig;
    ArcballCamera& camera = renderer_->camera();
    switch (currentPreset) {
    case ScreensaverPreset::leo:
        // Orbit views keep the current azimuth, so the camera changes only distance and elevation.
        camera.animateTo(config.leoDistance, camera.azimuth(), config.leoElevation, Float3(0.0f));
        break;
    case ScreensaverPreset::geo:
        camera.animateTo(config.geoDistance, camera.azimuth(), config.geoElevation, Float3(0.0f));
        break;
    case ScreensaverPreset::polar:
        // Fixed distance and elevation for the polar view, not taken from the camera config.
        camera.animateTo(8.0f, camera.azimuth(), 1.5f, Float3(0.0f));
        break;
    case ScreensaverPreset::follow:
        // Entering follow mode restarts the pick timer and clears the trail before the first pick.
        lastFollowPickTime = t;
        followTrail.clear();
        pickRandomLEOSatellite();
        break;
    }
}

std::vector<ScreensaverViewModel::Polyline> ScreensaverViewModel::gpsOrbitTrackPoints() {
    // Cached once per frame: several calls in one frame share one conversion, and a copy is
    // returned each time.
    if (cachedGPSTrackFrame == frameCount && cachedGPSTrackPoints) return *cachedGPSTrackPoints;
    std::vector<Polyline> lists;
    const auto& tracks = session_->extrapolatedGPSTracks();
    lists.reserve(tracks.size());
    for (const GPSTrailTrack& track : tracks) {
        Polyline line(track.points.size());
        for (size_t i = 0; i < track.points.size(); ++i) {
            line[i].position = track.points[i];
            // A track with fewer progress values than points gives the extra points progress 0.
            line[i].progress = i < track.progress.size() ? track.progress[i] : 0.0f;
            line[i].color = track.color;
        }
        lists.push_back(std::move(line));
    }
    cachedGPSTrackPoints = lists;
    cachedGPSTrackFrame = frameCount;
    return lists;
}

void ScreensaverViewModel::updateLegendAlpha(double t) {
    // Time since the legend cycle started; once it reaches legendPeriod the cycle restarts with
    // the legend hidden.
    const double e = t - lastLegendShowTime;
    double alpha = 0;
    if (e >= legendPeriod) {
        lastLegendShowTime = t;
    } else {
        // s is the time since the hidden span ended; from it the alpha ramps up linearly, holds at
        // 1, then ramps down. Halfway through the fade-in, s / legendFadeInDuration gives 0.5.
        const double s = e - legendCycleInterval;
        const double shownEnd = legendFadeInDuration + legendVisibleDuration;
        if (s < 0) alpha = 0;
        else if (s < legendFadeInDuration) alpha = s / legendFadeInDuration;
        else if (s < shownEnd) alpha = 1;
        else if (s < shownEnd + legendFadeOutDuration) alpha = 1 - (s - shownEnd) / legendFadeOutDuration;
        else alpha = 0;
    }
    legendAlpha = alpha;
}

void ScreensaverViewModel::updateAttribution(double t) {
    const double d = t - lastAttributionTime;
    // At the end of each period the other attribution is selected and hidden; it appears again
    // once attributionInterval has passed.
    if (d >= attributionPeriod) {
        lastAttributionTime = t;
        attributionIndex = (attributionIndex + 1) % 2;
        currentAttribution.reset();
    } else if (d >= attributionInterval) {
        currentAttribution = attributions[static_cast<size_t>(attributionIndex)];
    } else {
        currentAttribution.reset();
    }
}

std::string ScreensaverViewModel::simulationTimeOffset() const {
    // The simulated date minus the wall date, in seconds; positive means the simulation runs
    // ahead.
    const double offset = clock_->continuousDate() - now();
    const double a = std::fabs(offset);
    // Negated so that under a minute, and also NaN, reads "now".
    if (!(a >= 60)) return "now";
    const std::string sign = offset >= 0 ? "+" : "-";
    // Beyond any real date range: shown as the largest whole day count that fits.
    const auto whole = static_cast<long long>(std::min(a, 9.0e15));
    // Examples: 5400 s gives "1h 30m", 7200 s gives "2h", 90061 s gives "1d 1h".
    if (whole < 3600) return sign + std::to_string(whole / 60) + "m";
    if (whole < 86400) {
        const long long h = whole / 3600, m = (whole % 3600) / 60;
        return m < 1 ? sign + std::to_string(h) + "h" : sign + std::to_string(h) + "h " + std::to_string(m) + "m";
    }
    const long long d = whole / 86400, h = (whole % 86400) / 3600;
    return h < 1 ? sign + std::to_string(d) + "d" : sign + std::to_string(d) + "d " + std::to_string(h) + "h";
}

// MARK: - Per-frame update and follow mode

ScreensaverViewModel::Polyline ScreensaverViewModel::followPolyline() const {
    const Float4 color = SatelliteClassification::shared().followTrailColor;
    const size_t n = followTrail.size();
    Polyline line(n);
    // With one point the divisor would be 0, so max(n, 2) - 1 keeps it at least 1 and that point
    // gets progress 0. With 5 points, progress runs 0, 0.25, 0.5, 0.75, 1.
    const float denominator = static_cast<float>(std::max<size_t>(n, 2) - 1);
    for (size_t i = 0; i < n; ++i) {
        line[i].position = followTrail[i];
        line[i].progress = static_cast<float>(i) / denominator;
        line[i].color = color;
    }
    return line;
}

std::vector<ScreensaverViewModel::Polyline> ScreensaverViewModel::withFollowPolyline() {
    // The follow trail is added as one more polyline after the cached GPS tracks.
    std::vector<Polyline> lists = gpsOrbitTrackPoints();
    lists.push_back(followPolyline());
    return lists;
}

void ScreensaverViewModel::interpolateFrame() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    if (isPaused) return;

    if (isScreenshotMode) {
        // Zero extrapolation keeps the satellites exactly at their propagated positions in
        // screenshots.
        renderer_->extrapolateDt = 0;
        // After the ready signal the frame is left untouched, so the picture stays fixed.
        if (screenshotReadySignaled) return;
        applyEphemeris(clock_->continuousDate());
        ++frameCount;
        return;
    }

    ArcballCamera& camera = renderer_->camera();
    camera.tickAnimation();
    // Advances by a fixed 1/60 s per frame; breathing is driven by this, not by wall time.
    animationTime += frameStep;
    const Date date = clock_->continuousDate();

    // The replay never starts in the screen saver, but its step runs every frame.
    LaunchReplayManager& replay = session_->launchReplayManager();
    const auto& marker = session_->missionMarkerState();
    const auto replayUpdate = replay.update(date, camera.azimuth(),
                                            marker ? std::optional<Float3>(marker->position) : std::nullopt,
                                            marker ? std::optional<Float3>(marker->velocity) : std::nullopt);
    if (replayUpdate) {
        // Each frame moves 6% of the remaining gap toward the replay's distance and elevation
        // targets; the azimuth is set directly.
        camera.distance += (replayUpdate->targetDistance - camera.distance) * 0.06f;
        camera.setElevation(camera.elevation() + (replayUpdate->targetElevation - camera.elevation()) * 0.06f);
        if (replayUpdate->targetAzimuth) camera.setAzimuth(*replayUpdate->targetAzimuth);
        if (clock_->timeWarp() != replayUpdate->targetTimeWarp) clock_->setTimeWarp(replayUpdate->targetTimeWarp);
    }

    applyEphemeris(date);

    const auto& config = SatelliteClassification::shared().cameraConfig;
    // Auto-rotation and breathing apply only when the camera is idle, no replay is active, and the
    // preset is LEO or GEO.
    if (!camera.isAnimating() && !replay.isActive() &&
        (currentPreset == ScreensaverPreset::leo || currentPreset == ScreensaverPreset::geo)) {
        // autoRotateSpeed is divided by 60 per frame, so it acts as a per-second rate at 60 frames
        // per second.
        const float azimuth = camera.azimuth() + autoRotateSpeed / 60.0f;
        // Phase in radians: breatheFreq cycles per unit of animationTime times 2π.
        const float phase = breatheFreq * 6.283185f * animationTime;
        const bool leo = currentPreset == ScreensaverPreset::leo;
        const float baseDistance = leo ? config.leoDistance : config.geoDistance;
        const float baseElevation = leo ? config.leoElevation : config.geoElevation;
        camera.distance = baseDistance + breatheDistAmp * std::sin(phase);
        const float elevation =
            baseElevation + breatheElevAmp * std::sin(phase * config.breatheElevationPhaseOffset);
        camera.setAzimuthElevation(azimuth, elevation);
    }

    float dt = 0;
    if (const auto stateDate = session_->gpuStateDate()) {
        // Seconds between the displayed date and the date of the uploaded GPU states; the renderer
        // extrapolates positions by this amount.
        dt = static_cast<float>(date - *stateDate);
        renderer_->extrapolateDt = dt;
    }

    const bool followPreset = currentPreset == ScreensaverPreset::follow;
    // GPS tracks are moved by the same dt as the satellites so the two stay together.
    if (!session_->baseGPSTracks().empty()) {
        session_->extrapolateGPSTracks(dt);
        if (followPreset && followedSatelliteID && !followTrail.empty()) {
            renderer_->updateOrbitTracks(withFollowPolyline());
        } else {
            renderer_->updateOrbitTracks(gpsOrbitTrackPoints());
        }
    }

    const auto& snapshot = session_->currentSnapshot();
    std::optional<Float3> followed;
    if (followPreset && followedSatelliteID && snapshot) {
        if (const auto it = snapshot->positions.find(*followedSatelliteID); it != snapshot->positions.end())
            followed = it->second;
    }
    if (followed) {
        Float3 p = *followed;
        // The followed position is moved along its orbit by dt using its velocity, so the camera
        // tracks the drawn point and not the last propagated one.
        if (const auto v = snapshot->velocities.find(*followedSatelliteID);
            v != snapshot->velocities.end() && dt != 0) {
            p = RodriguesExtrapolation::extrapolate(p, v->second, dt);
        }
        const float length = glm::length(p);
        // While a pick animation runs, the camera is left to finish it; afterwards it sits above
        // the satellite at followDistance beyond its radius.
        if (!camera.isAnimating() && length > 0) {
            const Float3 u = p / length;
            camera.lookTarget = Float3(0.0f);
            // The elevation's asin input is clamped to [-1, 1] so rounding cannot yield NaN.
            camera.setAzimuthElevation(std::atan2(u.z, u.x), std::asin(clampUnit(u.y)));
            camera.distance = length + config.followDistance;
        }
        // The follow label is refreshed every 30 frames, by searching the elements for the
        // followed ID.
        if (frameCount % 30 == 0) {
            const auto& elements = session_->elements();
            const auto element = std::find_if(elements.begin(), elements.end(),
                                              [&](const TLEElements& e) { return e.noradID == *followedSatelliteID; });
            if (element != elements.end()) followedSatelliteName = ZeltoSceneBuilder::followInfoLabel(*element, p);
        }
        // Every third frame one trail point is added and the tracks are reuploaded.
        if (frameCount % 3 == 0) {
            if (followTrail.size() >= static_cast<size_t>(maxTrailPoints)) {
                // Removes size + 1 - maxTrailPoints of the oldest points, so after the push the
                // trail holds exactly maxTrailPoints; with a maximum of 100 and 100 stored, one
                // point is dropped.
                followTrail.erase(followTrail.begin(),
                                  followTrail.begin() + static_cast<std::ptrdiff_t>(followTrail.size() + 1 -
                                                                                    static_cast<size_t>(maxTrailPoints)));
            }
            followTrail.push_back(p);
            renderer_->updateOrbitTracks(withFollowPolyline());
        }
        const glm::vec4 c = renderer_->viewProjectionMatrix() * glm::vec4(p, 1.0f);
        // A clip-space w near or below zero means the point is behind the camera, so the label is
        // hidden.
        if (c.w > 0.001f) {
            // Converts NDC to a 0..1 screen position with y flipped: x = 0 maps to 0.5, y = 1 maps
            // to 0.
            followedLabelScreenPos = ScreenPoint{(c.x / c.w + 1.0) * 0.5, (1.0 - c.y / c.w) * 0.5};
        } else {
            followedLabelScreenPos.reset();
        }
        // The footprint fades in by 0.05 per frame, so it reaches full strength after 20 frames.
        screensaverFootprintFade = std::min(screensaverFootprintFade + 0.05f, 1.0f);
        sky_->updateFootprint(p, screensaverFootprintFade);
    } else {
        followedLabelScreenPos.reset();
        if (screensaverFootprintFade > 0) {
            // Without a target it fades out three times as fast, 0.15 per frame, and stops
            // updating once it reaches 0.
            float fade = screensaverFootprintFade - 0.15f;
            if (!(fade > 0)) fade = 0;
            screensaverFootprintFade = fade;
            sky_->updateFootprint(Float3(0.0f), fade);
        }
    }

    // Corvane labels are cleared every frame; frameCount is advanced last, so the track cache keys
    // on this frame.
    corvaneLabels.clear();
    ++frameCount;
}

void ScreensaverViewModel::pickRandomLEOSatellite() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    const double minMeanMotion = SatelliteClassification::shared().leoMinMeanMotion;
    std::vector<const TLEElements*> candidates;
    for (const TLEElements& e : session_->elements())
        if (e.meanMotion > minMeanMotion) candidates.push_back(&e);
    if (candidates.empty()) return;
    // The pick is uniform over the candidates, from the calling thread's engine.
    std::uniform_int_distribution<size_t> pick(0, candidates.size() - 1);
    const TLEElements& chosen = *candidates[pick(randomEngine())];

    const auto& snapshot = session_->currentSnapshot();
    // With no snapshot, or a pick missing from it, follow state is left unchanged and this pick is
    // dropped until the next interval.
    if (!snapshot) return;
    const auto it = snapshot->positions.find(chosen.noradID);
    if (it == snapshot->positions.end()) return;
    const Float3 p = it->second;
    followedSatelliteID = chosen.noradID;
    followedSatelliteName = ZeltoSceneBuilder::followInfoLabel(chosen, p);
    followTrail = {p};
    // Reuploads so the new target is drawn at 4x and every other satellite at 0.5x.
    reuploadGPUStates();
    const float length = glm::length(p);
    // A zero or NaN length leaves the camera where it is, since no direction can be formed.
    if (!(length > 0)) return;
    const Float3 u = p / length;
    // Animates to the point above the satellite; interpolateFrame takes over once the animation
    // ends.
    renderer_->camera().animateTo(length + SatelliteClassification::shared().cameraConfig.followDistance,
                                  std::atan2(u.z, u.x), std::asin(clampUnit(u.y)), Float3(0.0f));
}

void ScreensaverViewModel::stopFollowMode() {
    platform::dispatch::requireMainThread("ScreensaverViewModel");
    followedSatelliteID.reset();
    followedSatelliteName.reset();
    followTrail.clear();
    // Tracks are reuploaded without the follow polyline, and states with base sizes.
    renderer_->updateOrbitTracks(gpsOrbitTrackPoints());
    reuploadGPUStates();
    ArcballCamera& camera = renderer_->camera();
    const Float3 e = camera.eyePosition();
    // The lower bound keeps the division below finite when the eye is at the origin.
    const float length = std::max(glm::length(e), 0.000001f);
    // Keeps the current viewing direction, backs out to at least distance 5, and re-aims at the
    // earth's centre.
    camera.animateTo(std::max(camera.distance, 5.0f), std::atan2(e.z, e.x), std::asin(clampUnit(e.y / length)),
                     Float3(0.0f));
}

// MARK: - Screenshot mode

void ScreensaverViewModel::loadScreenshotConfig() {
    const ScreenshotSettings settings = ScreenshotSettings::read(options_.defaults.get());
    // When screenshot mode is off, the parameters keep their defaults and nothing is logged.
    isScreenshotMode = settings.enabled;
    if (!isScreenshotMode) return;
    screenshotParams = settings.params;
    const std::string time = screenshotParams.fixedTime ? ScreenshotSettings::describe(*screenshotParams.fixedTime)
                                                        : std::string("live");
    platform::log::system("ZeltoScreensaver: Screenshot mode enabled — dist=%.2f az=%.2f el=%.2f time=%s follow=%s",
                          screenshotParams.distance, screenshotParams.azimuth, screenshotParams.elevation,
                          time.c_str(), screenshotParams.followName ? screenshotParams.followName->c_str() : "none");
}

void ScreensaverViewModel::startScreenshotRun() {
    // A marker left from an earlier picture must not announce this one.
    if (!screenshotReadySignaled) ReadyMarker::remove(options_.readyMarkerPath);

    if (screenshotParams.fixedTime) {
        // A fixed time seeks the clock and pauses it, so the simulated date stays still.
        clock_->seek(*screenshotParams.fixedTime);
        clock_->setPaused(true);
        platform::log::system("ZeltoScreensaver: Simulation pinned to %s",
                              ScreenshotSettings::describe(*screenshotParams.fixedTime).c_str());
    }
    // Normal speed, so a live-time screenshot does not run ahead.
    clock_->setTimeWarp(1.0);
    applyEphemeris(clock_->continuousDate());

    ArcballCamera& camera = renderer_->camera();
    camera.distance = screenshotParams.distance;
    camera.setAzimuthElevation(screenshotParams.azimuth, screenshotParams.elevation);

    const double t = wallNow();
    // Propagation is timed from now; the preset, legend and attribution timers are placed
    // screenshotStampOffset seconds ahead.
    lastPropagationTime = lastFollowPickTime = lastGPSTrackRefreshTime = t;
    lastCycleTime = lastLegendShowTime = lastAttributionTime = t + screenshotStampOffset;

    loadTask_ = CancellableTask::make();
    loadTask_->post([weak = std::weak_ptr<Token>(token_), task = std::weak_ptr<CancellableTask>(loadTask_)] {
        auto token = weak.lock();
        auto self = task.lock();
        if (token && self) token->viewModel->runScreenshotLoad(self);
    });
}

void ScreensaverViewModel::runScreenshotLoad(const std::shared_ptr<CancellableTask>& task) {
    const SatelliteGroupSet groups = enabledGroups;
    try {
        loadFromCatalogue(groups);
        reloadSatellites(groups);
        platform::log::system("ZeltoScreensaver: Screenshot mode — loaded %lld satellites from local DB",
                              static_cast<long long>(satelliteCount));
    } catch (...) {
        platform::log::system("ZeltoScreensaver: Screenshot mode — load failed: %s",
                              describe(std::current_exception()).c_str());
    }

    std::weak_ptr<Token> weak = token_;
    runSyncStarted_ = true;
    dataManager_->sync(
        [weak, task, groups](std::exception_ptr error) {
            auto token = weak.lock();
            // A cancelled run or a gone view model takes no reload, no follow choice and no ready
            // signal.
            if (!token || task->isCancelled()) return;
            ScreensaverViewModel& vm = *token->viewModel;
            // A failed sync still leads to a picture, from whatever the local load gave.
            if (!error) vm.reloadSatellites(groups);
            if (const auto& fragment = vm.screenshotParams.followName) {
                // Matching is case-insensitive by upper-casing both sides; the first catalogue
                // entry whose name contains the fragment is chosen.
                const std::string wanted = text::uppercased(*fragment);
                for (const TLEElements& e : vm.dataManager_->satellites().get()) {
                    if (text::uppercased(e.name).find(wanted) == std::string::npos) continue;
                    vm.followedSatelliteID = e.noradID;
                    vm.followedSatelliteName = e.name;
                    platform::log::system("ZeltoScreensaver: Following %s (NORAD %lld)", e.name.c_str(),
                                          static_cast<long long>(e.noradID));
                    break;
                }
            }
            // Waits before signalling so the propagation and frames can settle, and only if the
            // task is still live.
            task->sleep(screenshotSettleSeconds, [weak, weakTask = std::weak_ptr<CancellableTask>(task)] {
                auto token = weak.lock();
                auto task = weakTask.lock();
                if (!token || !task || task->isCancelled()) return;
                token->viewModel->signalScreenshotReady();
            });
        },
        task->stopToken());
}

void ScreensaverViewModel::signalScreenshotReady() {
    // Signals once per run; later calls do nothing.
    if (!isScreenshotMode || screenshotReadySignaled) return;
    screenshotReadySignaled = true;
    // The clock's drift limit is set to zero once the ready point is reached.
    clock_->maxDriftSeconds = 0;
    // The outside tool only waits for the file; the log says whether it came.
    if (ReadyMarker::write(options_.readyMarkerPath, "ready"))
        platform::log::system("ZeltoScreensaver: Screenshot mode ready — froze simulation, wrote %s",
                              options_.readyMarkerPath.c_str());
    else
        platform::log::system("ZeltoScreensaver: Screenshot mode ready — froze simulation, could not write %s",
                              options_.readyMarkerPath.c_str());
}

} // namespace zelto
