// Frame cost of the renderer on the headless device: every shipped satellite
// extrapolated and drawn at 1280x720 from the geostationary preset distance,
// and a frame that only clears (the floor). Each frame ends with the GPU
// finished. ZELTO_BENCH_STILL=<file.png> writes the satellite frame as a still.
#include "ZeltoViz/ArcballCamera.hpp"
#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "Gpu/Device.hpp"
#include "Gpu/SurfaceView.hpp"

#include <benchmark/benchmark.h>

#include "BenchAssets.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
};

void BM_SatelliteFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    const auto satellites = shippedSatellites();
    scene.renderer->extrapolator().uploadStates(satellites);
    if (const char* still = std::getenv("ZELTO_BENCH_STILL")) {
        scene.renderer->screenshotPath = still;
        scene.frame();
    }
    for (auto _ : state) scene.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * satellites.size()));
    state.counters["satellites"] = static_cast<double>(satellites.size());
}
BENCHMARK(BM_SatelliteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    for (auto _ : state) scene.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClearFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
