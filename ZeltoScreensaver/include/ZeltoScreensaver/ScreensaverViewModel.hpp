#pragma once

#include "ZeltoScreensaver/ScreensaverPreset.hpp"
#include "ZeltoScreensaver/ScreensaverSky.hpp"

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/PlatformInfo.hpp"
#include "ZeltoCore/SimulationClock.hpp"
#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/Vector.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"
#include "ZeltoData/ZeltoDataManager.hpp"
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Dispatch/CancellableTask.hpp"
#include "Gpu/Device.hpp"
#include "Saver/Defaults.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelto {

// What a view model is made with; every field has the production default.
struct ScreensaverViewModelOptions {
    // The standard user defaults (screenshot keys); Defaults::standard() when null.
    std::shared_ptr<platform::saver::Defaults> defaults;
    // The file that tells outside tools the screenshot is ready.
    std::filesystem::path readyMarkerPath = "/tmp/zelto-screensaver-ready";
    // The platform's absolute time (wall clock); the system clock when empty.
    // The simulation clock reads real time from it too.
    std::function<Date()> now;
    // The data facade's settings (element-set service, HTTP session).
    DataManagerSettings dataSettings;
    // The update check, run off the main thread; the shared checker's
    // answer for this program when empty.
    std::function<std::optional<PlatformInfo>()> checkForUpdate;
};

// The driver of one screen-saver view: owns the renderer, the data facade,
// the simulation clock and the session of a run, schedules the per-tick work
// and moves the scene every frame. Every operation runs on the main thread
// (checked); its tasks run on the process's main queue.
class ScreensaverViewModel {
public:
    using Options = ScreensaverViewModelOptions;
    using Polyline = MetalRenderer::Polyline;

    struct ScreenPoint {
        double x = 0;
        double y = 0;
        bool operator==(const ScreenPoint&) const = default;
    };
    struct CorvaneLabel {
        std::string name;
        ScreenPoint point;
    };
    struct ScreenshotParams {
        float distance = 3.2f;    // Earth radii
        float azimuth = -1.0f;    // radians
        float elevation = 0.35f;  // radians
        std::optional<Date> fixedTime;
        std::optional<std::string> followName;
    };

    // Null after one log line when there is no GPU device or the renderer
    // cannot be built, and after the cause's line when the data facade
    // cannot be created. The first form takes a headless device.
    static std::unique_ptr<ScreensaverViewModel> make();
    static std::unique_ptr<ScreensaverViewModel> make(std::shared_ptr<platform::gpu::Device> device);
    static std::unique_ptr<ScreensaverViewModel> make(std::shared_ptr<platform::gpu::Device> device, Options options);

    // Releases everything; tasks still under way find the view model gone.
    ~ScreensaverViewModel();
    ScreensaverViewModel(const ScreensaverViewModel&) = delete;
    ScreensaverViewModel& operator=(const ScreensaverViewModel&) = delete;

    // Run lifecycle.
    void start();
    void stop();
    // A stop that also releases the published satellites.
    void fullStop();
    void reloadSatellites(const SatelliteGroupSet& groups);
    void propagateNow();
    void reuploadGPUStates();

    // Per tick (wall-clock scheduler) and per frame (the renderer's onFrame).
    void tick();
    void interpolateFrame();
    void nextPreset();
    std::vector<Polyline> gpsOrbitTrackPoints();
    void updateLegendAlpha(double wallNow);
    void updateAttribution(double wallNow);
    // "now", "+15m", "+2h 5m", "-3d 4h": the simulated time's offset from now.
    std::string simulationTimeOffset() const;
    // Seconds between navigation-trail regenerations at a time warp: 540 / warp within 2..30.
    static double trailRefreshInterval(double timeWarp);

    // Follow mode.
    void pickRandomLEOSatellite();
    void stopFollowMode();
    // The follow trail as a polyline: progress 0 at the oldest point, 1 at the newest.
    Polyline followPolyline() const;

    MetalRenderer& renderer() { return *renderer_; }
    ZeltoDataManager& dataManager() { return *dataManager_; }
    SimulationClock& clock() { return *clock_; }
    ZeltoSimulationSession& session() { return *session_; }
    ScreensaverSky& sky() { return *sky_; }
    const std::filesystem::path& readyMarkerPath() const { return options_.readyMarkerPath; }
    // The platform's absolute time as this view model reads it.
    Date now() const;

    // State the overlays and the view read.
    int64_t satelliteCount = 0;
    bool updateAvailable = false;
    SatelliteGroupSet enabledGroups;
    std::optional<std::string> followedSatelliteName;
    std::optional<ScreenPoint> followedLabelScreenPos;
    ScreensaverPreset currentPreset = ScreensaverPreset::geo;
    std::vector<CorvaneLabel> corvaneLabels;
    int64_t frameCount = 0;
    double lastCycleTime = 0;
    double lastPropagationTime = 0;
    double lastFollowPickTime = 0;
    double lastGPSTrackRefreshTime = 0;
    double cycleInterval = 0;
    double propagationInterval = 10;
    double followPickInterval = 0;
    double lastAttributionTime = 0;
    double attributionInterval = 20;
    double attributionDuration = 8;
    int attributionIndex = 0;
    std::array<std::string, 2> attributions;
    std::optional<std::string> currentAttribution;
    double lastLegendShowTime = 0;
    double legendCycleInterval = 45;
    double legendFadeInDuration = 1.5;
    double legendVisibleDuration = 5;
    double legendFadeOutDuration = 1.5;
    double legendAlpha = 0;
    std::set<NoradID> corvaneNoradIDs;
    float screensaverFootprintFade = 0;
    std::optional<NoradID> followedSatelliteID;
    std::vector<Float3> followTrail;
    int maxTrailPoints = 200;
    std::array<ScreensaverPreset, 6> presetOrder{ScreensaverPreset::geo, ScreensaverPreset::leo,
                                                 ScreensaverPreset::polar, ScreensaverPreset::geo,
                                                 ScreensaverPreset::leo, ScreensaverPreset::follow};
    int presetIndex = 0;
    float autoRotateSpeed = 0;
    float breatheFreq = 0;
    float breatheDistAmp = 0;
    float breatheElevAmp = 0;
    float animationTime = 0;
    bool isPaused = false;
    bool isScreenshotMode = false;
    ScreenshotParams screenshotParams;
    bool screenshotReadySignaled = false;
    std::optional<std::vector<Polyline>> cachedGPSTrackPoints;
    int64_t cachedGPSTrackFrame = -1;

    // Whether the run's tasks are under way (for the view's diagnostics and tests).
    bool hasLoadTask() const { return static_cast<bool>(loadTask_); }
    bool hasPropagationTask() const { return propagationTask_ != nullptr; }

private:
    struct Token;
    struct PropagationTask;
    struct BorderLoader {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };

    ScreensaverViewModel(std::shared_ptr<platform::gpu::Device> device, std::unique_ptr<MetalRenderer> renderer,
                         std::unique_ptr<ZeltoDataManager> dataManager, Options options);
    void loadScreenshotConfig();
    void signalScreenshotReady();
    void startBorderTask();
    void startUpdateCheck();
    void startScreenshotRun();
    void runLoadPhases(const std::shared_ptr<platform::dispatch::CancellableTask>& task, float openingAzimuth);
    void runScreenshotLoad(const std::shared_ptr<platform::dispatch::CancellableTask>& task);
    // Phase 1's read of the catalogue, which falls back to memory while the file is held elsewhere.
    void loadFromCatalogue(const SatelliteGroupSet& groups);
    void applyEphemeris(Date date);
    void nextPresetAt(double wallTime);
    static float followSize(std::optional<NoradID> followed, bool following, NoradID id, float baseSize);
    void uploadGPUStates(const std::vector<GPUSatelliteState>& states);
    std::vector<Polyline> withFollowPolyline();
    double wallNow() const;

    Options options_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::unique_ptr<MetalRenderer> renderer_;
    std::unique_ptr<ZeltoDataManager> dataManager_;
    std::unique_ptr<SimulationClock> clock_;
    std::unique_ptr<ZeltoSimulationSession> session_;
    std::unique_ptr<ScreensaverSky> sky_;

    std::shared_ptr<platform::dispatch::CancellableTask> loadTask_;
    bool runSyncStarted_ = false;  // this run's load task began its sync
    std::shared_ptr<platform::dispatch::CancellableTask> borderTask_;
    std::shared_ptr<PropagationTask> propagationTask_;
    // Tasks hold the view model through this: gone with the view model.
    std::shared_ptr<Token> token_;
    std::list<BorderLoader> borderLoaders_;
};

} // namespace zelto
