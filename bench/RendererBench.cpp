// Frame cost of the renderer on the headless device at 1280x720, each frame
// ended with the GPU finished: every shipped satellite extrapolated and drawn
// from the geostationary preset distance; the whole scene (stars, Earth,
// atmosphere, borders, navigation trails, satellites, Moon, Sun and its
// flare) as the screen saver feeds it; the base scene without satellites,
// borders or trails; and a frame that only clears and presents (the floor).
// ZELTO_BENCH_STILL=<file.png> writes the satellite frame as a still,
// ZELTO_BENCH_SCENE_STILL=<file.png> the whole scene, seen from the
// geostationary preset distance or, with ZELTO_BENCH_SCENE_PRESET=leo, from
// the low-orbit one.
#include "ZeltoViz/ArcballCamera.hpp"
#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/CountryBorders.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "ZeltoRuntime/FrameEphemeris.hpp"
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/SurfaceView.hpp"

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

using namespace zelto;

std::vector<SatelliteState> shippedSatellites() {
    const auto& elements = bench::activeSets();
    // At the newest epoch of the file, where the element sets are fresh.
    Date date{0};
    for (const auto& e : elements) date = std::max(date, e.epoch);
    const auto& sizes = SatelliteClassification::shared().sizes;
    auto size = [&](const char* key, float fallback) {
        auto it = sizes.find(key);
        return it != sizes.end() ? it->second : fallback;
    };
    std::vector<SatelliteState> states;
    for (const auto& s : BulkPropagator::propagateToNormalizedWithVelocity(elements, date)) {
        SatelliteState state;
        state.position = s.position;
        state.velocity = s.velocity;
        const float radius = glm::length(s.position);
        if (radius > 5.0f) {
            state.size = size("geo", 0.047f);
            state.color = {1.0f, 0.75f, 0.2f, 1.0f};
        } else if (radius > 1.6f) {
            state.size = size("meo", 0.028f);
            state.color = {0.3f, 1.0f, 0.5f, 1.0f};
        } else {
            state.size = size("leo", 0.0066f);
            state.color = {0.55f, 0.75f, 1.0f, 0.9f};
        }
        states.push_back(state);
    }
    return states;
}

struct Scene {
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::makeHeadless();
    std::unique_ptr<MetalRenderer> renderer = device ? MetalRenderer::make(device) : nullptr;
    std::unique_ptr<platform::gpu::OffscreenSurfaceView> view;

    Scene() {
        if (!renderer) return;
        view = std::make_unique<platform::gpu::OffscreenSurfaceView>(device, 1280, 720);
        const auto clear = SatelliteClassification::shared().mtlClearColor();
        view->clearColor = {clear[0], clear[1], clear[2], clear[3]};
        view->setDelegate(renderer.get());
        renderer->camera().distance = CameraMotionConstants::geoDistance();
        renderer->camera().setElevation(CameraMotionConstants::geoElevation());
    }

    void frame() {
        renderer->extrapolateDt += 1.0f / 60.0f;
        view->draw();
        device->waitIdle();
    }

    // One frame written as a still; the picture is read back without
    // waiting, so the main queue finishes it.
    void still(const char* path) {
        renderer->screenshotPath = path;
        frame();
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) {
            platform::dispatch::MainQueue::main().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void BM_SatelliteFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    const auto satellites = shippedSatellites();
    scene.renderer->extrapolator().uploadStates(satellites);
    if (const char* still = std::getenv("ZELTO_BENCH_STILL")) scene.still(still);
    for (auto _ : state) scene.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * satellites.size()));
    state.counters["satellites"] = static_cast<double>(satellites.size());
}
BENCHMARK(BM_SatelliteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

std::vector<MetalRenderer::Polyline> trackPolylines(const std::vector<GPSTrailTrack>& tracks) {
    std::vector<MetalRenderer::Polyline> lines;
    lines.reserve(tracks.size());
    for (const auto& track : tracks) {
        auto& line = lines.emplace_back();
        line.reserve(track.points.size());
        for (std::size_t i = 0; i < track.points.size(); ++i) {
            OrbitTrackPoint p;
            p.position = track.points[i];
            p.progress = track.progress[i];
            p.color = track.color;
            line.push_back(p);
        }
    }
    return lines;
}

// The screen saver's scene: the session's satellites, states and navigation
// trails, the country borders, and the sky of the propagation date, seen
// from the geostationary distance with the Sun just beside the Earth's limb
// so that its flare shows.
struct FullScene : Scene {
    ZeltoSimulationSession session{std::nullopt};
    Date date{0};
    float trailDt = 0;
    std::size_t satellites = 0;
    // The main thread's share of the outline, once per run: the hand-over,
    // and the upload of the level the first frame chooses (timed again here,
    // as the frame does it among its other work).
    double borderHandoverSeconds = 0;
    BorderLevels handedOver;
    void timeFirstBorderUpload() {
        const auto level = renderer->borderLevel();
        if (!level || handedOver.empty()) return;
        const auto start = std::chrono::steady_clock::now();
        renderer->bordersPipeline().updateTracks(handedOver.level(*level));
        borderHandoverSeconds += secondsSince(start);
        handedOver = BorderLevels();
    }

    bool load() {
        if (!renderer) return false;
        const auto& elements = bench::activeSets();
        for (const auto& e : elements) date = std::max(date, e.epoch);
        session.reloadSatellites(elements, PropagatorCaching::cached);
        std::optional<PropagationResults> results;
        bool done = false;
        session.propagateNow(date, [&](std::optional<PropagationResults> r) {
            results = std::move(r);
            done = true;
        });
        while (!done) {
            platform::dispatch::MainQueue::main().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!results) return false;
        std::vector<SatelliteState> states;
        for (const auto& g : session.buildGPUStates(std::move(*results))) {
            SatelliteState s;
            s.position = g.position;
            s.velocity = g.velocity;
            s.size = g.size;
            s.color = g.color;
            states.push_back(s);
        }
        satellites = states.size();
        renderer->extrapolator().uploadStates(states);
        session.generateGPSTracks();

        // As the host does: the levels made on its loading thread, handed
        // over on the main thread.
        BorderLevels borders(BorderLevels::fromOutlines(CountryBorders::load()));
        if (!std::getenv("ZELTO_BENCH_NO_BORDERS")) {
            handedOver = borders;
            const auto start = std::chrono::steady_clock::now();
            renderer->updateCountryBorderLevels(std::move(borders));
            borderHandoverSeconds = secondsSince(start);
        }

        const FrameEphemeris sky = FrameEphemerisProvider::compute(date);
        renderer->updateEarthRotation(sky.gmst);
        renderer->updateLightDirection(sky.sunDirection);
        renderer->updateSunPosition(sky.sunPosition);
        renderer->updateMoonPosition(sky.moonPosition);
        // The eye opposite the Sun, turned 14 degrees off the line through the
        // Earth's centre: the Sun stands just outside the limb.
        const Float3 away = -sky.sunDirection;
        const float azimuth = std::atan2(away.z, away.x) + 0.25f;
        const float elevation = std::asin(std::clamp(away.y, -1.0f, 1.0f));
        renderer->camera().setAzimuthElevation(azimuth, elevation);
        if (const char* preset = std::getenv("ZELTO_BENCH_SCENE_PRESET"); preset && std::string_view(preset) == "leo")
            renderer->camera().distance = CameraMotionConstants::leoDistance();
        return true;
    }

    // The host's share of a frame: trails moved along their orbits and handed over.
    void update() {
        trailDt += 1.0f / 60.0f;
        session.extrapolateGPSTracks(trailDt);
        renderer->updateOrbitTracks(trackPolylines(session.extrapolatedGPSTracks()));
    }
};

void BM_FullSceneFrame(benchmark::State& state) {
    FullScene scene;
    if (!scene.load()) {
        state.SkipWithError("no renderer or no propagation");
        return;
    }
    scene.update();
    if (const char* still = std::getenv("ZELTO_BENCH_SCENE_STILL")) scene.still(still);
    std::vector<double> frames, host, submit;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuSeconds();
        scene.update();
        const double cpu1 = threadCpuSeconds();
        scene.renderer->extrapolateDt += 1.0f / 60.0f;
        scene.view->draw();
        const double cpu2 = threadCpuSeconds();
        scene.device->waitIdle();
        frames.push_back(secondsSince(start));
        scene.timeFirstBorderUpload();
        host.push_back(cpu1 - cpu0);
        submit.push_back(cpu2 - cpu1);
    }
    auto& r = *scene.renderer;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * scene.satellites));
    state.counters["median_ms"] = 1e3 * percentile(frames, 0.5);
    state.counters["p95_ms"] = 1e3 * percentile(frames, 0.95);
    // CPU time of the main thread: the host's per-frame update, and the
    // frame's encoding including what the driver does on this thread.
    state.counters["host_update_cpu_ms"] = 1e3 * percentile(host, 0.5);
    state.counters["draw_cpu_ms"] = 1e3 * percentile(submit, 0.5);
    // Primitives each stage submits per frame.
    state.counters["stars"] = r.starFieldPipeline() ? r.starFieldPipeline()->starCount() : 0;
    const bool coarse = r.globeDetail() == MeshDetail::coarse;
    state.counters["earth_tris"] = (coarse ? r.earthPipeline().coarseIndexCount() : r.earthPipeline().indexCount()) / 3;
    if (const auto* atmosphere = r.atmospherePipeline())
        state.counters["atmosphere_tris"] = (coarse ? atmosphere->coarseIndexCount() : atmosphere->indexCount()) / 3;
    state.counters["moon_tris"] = r.moonPipeline().indexCount() / 3;
    state.counters["model_tris"] = r.jwstPipeline() && r.jwstPipeline()->isVisible ? r.jwstPipeline()->indexCount() / 3 : 0;
    state.counters["satellites"] = static_cast<double>(scene.satellites);
    state.counters["trail_tris"] = r.orbitTrackPipeline().ribbonVertexCount() -
                                   2.0 * static_cast<double>(r.orbitTrackPipeline().trackRanges().size());
    state.counters["border_segments"] = r.bordersPipeline().lineIndexCount() / 2;
    state.counters["border_level"] = static_cast<double>(r.borderLevel().value_or(0));
    state.counters["border_handover_ms"] = 1e3 * scene.borderHandoverSeconds;
    state.counters["trail_draws"] = static_cast<double>(r.orbitTrackPipeline().trackRanges().size());
    state.counters["sun_tris"] = r.sunPipeline() ? r.sunPipeline()->indexCount() / 3 : 0;
    const auto flare = r.sunPipeline() ? LensFlarePipeline::place(r.uniforms().projectionMatrix, r.uniforms().viewMatrix,
                                                                  r.sunPipeline()->position, r.camera().eyePosition())
                                       : std::nullopt;
    state.counters["flare_visibility"] = flare ? flare->visibility : 0.0;
}
BENCHMARK(BM_FullSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame without satellites, borders or trails: stars, Earth, atmosphere,
// Sun and Moon from the geostationary distance.
void BM_BaseSceneFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    for (auto _ : state) scene.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BaseSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clears the drawable and presents it: the floor under every frame.
class ClearOnly : public platform::gpu::SurfaceViewDelegate {
public:
    explicit ClearOnly(const std::shared_ptr<platform::gpu::Device>& device)
        : queue_(platform::gpu::CommandQueue::make(device)) {}
    void drawableSizeWillChange(platform::gpu::SurfaceView&, platform::gpu::Size) override {}
    void draw(platform::gpu::SurfaceView& view) override {
        auto* drawable = view.currentDrawable();
        auto pass = view.currentRenderPassDescriptor();
        if (!queue_ || drawable == nullptr || !pass) return;
        auto commands = queue_->makeCommandBuffer();
        if (auto encoder = commands->makeRenderCommandEncoder(*pass)) encoder->endEncoding();
        commands->present(*drawable);
        commands->commit();
    }

private:
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
};

void BM_ClearFrame(benchmark::State& state) {
    const auto device = platform::gpu::Device::makeHeadless();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    platform::gpu::OffscreenSurfaceView view(device, 1280, 720);
    const auto clear = SatelliteClassification::shared().mtlClearColor();
    view.clearColor = {clear[0], clear[1], clear[2], clear[3]};
    ClearOnly clearOnly(device);
    view.setDelegate(&clearOnly);
    for (auto _ : state) {
        view.draw();
        device->waitIdle();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClearFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
