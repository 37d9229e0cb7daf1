// Cost of the saver's overlays per frame on the headless device at 1280x720,
// with the debug panel shown: the refreshes at their tick cadence (labels
// every 3rd tick, the debug text every 15th) and the labels composited over
// a cleared frame, each frame ended with the GPU finished. The floor is the
// same frame without overlays.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "Bundle/Bundle.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/SurfaceView.hpp"
#include "Saver/Defaults.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace zelto;
namespace fs = std::filesystem;

class BenchView : public ZeltoScreenSaverView {
public:
    using ZeltoScreenSaverView::ZeltoScreenSaverView;
    using ZeltoScreenSaverView::updateDebugLabel;
    using ZeltoScreenSaverView::updateLabels;
};

// Holds the view and every file it touches in one temporary folder; the destructor releases the
// view first, then the bundle override, and only then removes the folder the view was built over.
struct Fixture {
    Fixture() {
        // The process id in the folder name keeps concurrent runs from sharing files.
        folder = fs::temp_directory_path() / ("zelto-overlay-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "empty");
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // For the fixture's lifetime the "ZeltoData" bundle resolves to an empty folder, so the
        // view finds no bundled data there.
        noSeed = std::make_unique<platform::ScopedBundleOverride>("ZeltoData", folder / "empty");
        ZeltoScreenSaverView::Options o;
        // Defaults, data and config homes, the ready marker and the saver folder all resolve
        // inside the fixture folder.
        o.viewModel.defaults = platform::saver::Defaults::atPath(folder / "standard.json");
        o.viewModel.dataSettings.serviceBaseAddress = "http://127.0.0.1:9";
        o.viewModel.checkForUpdate = [] { return std::optional<PlatformInfo>(); };
        o.viewModel.readyMarkerPath = folder / "ready";
        o.screenSaverFolder = folder / "savers";
        o.bundleFolderName = "Zelto.saver";
        o.openDefaults = [this] { return platform::saver::Defaults::atPath(folder / "saver.json"); };
        view = std::make_unique<BenchView>(platform::saver::Rect{0, 0, 1280, 720}, false, nullptr, o);
    }
    ~Fixture() {
        view.reset();
        noSeed.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::unique_ptr<platform::ScopedBundleOverride> noSeed;
    std::unique_ptr<BenchView> view;
};

// The encoder ends at once, so the pass only clears the frame; the overlays draw after it and
// before the commit, and waiting for completion puts the GPU's work inside each timed iteration.
void frame(Fixture& f, platform::gpu::OffscreenSurfaceView& surface, platform::gpu::CommandQueue& queue,
           bool overlays) {
    auto commands = queue.makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(*surface.currentRenderPassDescriptor());
    encoder->endEncoding();
    if (overlays) f.view->overlays()->draw(1280, 720);
    commands->commit();
    commands->waitUntilCompleted();
}

void run(benchmark::State& state, bool overlays) {
    Fixture f;
    // A missing view model or overlay object means the view could not set up its rendering, so the
    // benchmark is skipped rather than timed over nothing.
    if (!f.view->viewModel() || !f.view->overlays()) {
        state.SkipWithError("no OpenGL 4.5 or no font");
        return;
    }
    auto* vm = f.view->viewModel();
    // Everything shown: panel, legend, notice, Corvane labels.
    f.view->keyDown({"d"});
    f.view->keyDown({"d"});
    vm->legendAlpha = 1;
    vm->updateAvailable = true;
    vm->satelliteCount = 1843;
    vm->corvaneLabels = {{"CORVANE-1", {0.3, 0.3}}, {"CORVANE-2", {0.6, 0.4}}, {"CORVANE-3", {0.2, 0.7}}};
    // Refreshing once before the loop gives the first frames content before the first periodic
    // refresh at tick 3.
    f.view->updateLabels();
    f.view->updateDebugLabel();
    auto device = vm->renderer().device();
    platform::gpu::OffscreenSurfaceView surface(device, 1280, 720);
    auto queue = platform::gpu::CommandQueue::make(device);
    // The counter starts at 0 and is incremented before use, so labels refresh on ticks 3, 6, 9
    // and the debug text on ticks 15, 30; the floor run skips both refreshes.
    int64_t tick = 0;
    for (auto _ : state) {
        ++tick;
        if (overlays) {
            if (tick % 3 == 0) f.view->updateLabels();
            if (tick % 15 == 0) f.view->updateDebugLabel();
        }
        frame(f, surface, *queue, overlays);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OverlayFrame(benchmark::State& state) { run(state, true); }
void BM_OverlayFrameFloor(benchmark::State& state) { run(state, false); }

} // namespace

// Each of the two benchmarks runs for at least 3 seconds.
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OverlayFrameFloor)->Unit(benchmark::kMillisecond)->MinTime(3);
