// The imagery tiles on the headless device.
//
// BM_TileCacheChurn: the cache turning over: 3,000 different 256 x 256
// tiles, read from the disk cache, decoded and made textures, 64 at a time as
// the viewer asks for them, through a memory cache of 1,200. Besides the
// rate, it reports the process's resident memory after the run (rss_mib),
// what the allocator holds in use (malloc_used_mib) and what it keeps freed
// but not given back (malloc_free_mib): the tiles need the textures, the rest
// is the loads' leftovers.
//
// BM_TileMeshesForANewLevel: the frame that meets a new zoom level: every
// visible tile of it gets its mesh at once (the coarser images stand in), here
// the 1,024 tiles of a 32 x 32 block.
//
// BM_TileUpdateWithStandIns: the renderer's tile update on a wide view while
// the level listed is not in memory and another stands in: the coarser one
// when zooming in (arg 0), the finer one when zooming out (arg 1). Items are
// the tiles listed; draws counts the draws made for them.
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/TileCache.hpp"
#include "ZeltoViz/TilePipeline.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/Device.hpp"

#include "ResidentMemory.hpp"

#include <benchmark/benchmark.h>

#include <stb_image_write.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zelto::TileCache;
using zelto::TileCoordinate;

constexpr int tileSide = 256;
constexpr int tileCount = 3000;
constexpr int zoom = 6;

// A tile of smooth colour with a little noise: about the size of a real one.
std::string tileImage(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(tileSide * tileSide * 3);
    for (int y = 0; y < tileSide; ++y)
        for (int x = 0; x < tileSide; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(y * tileSide + x) * 3 + c] =
                    static_cast<unsigned char>((x * (c + 1) + y * (3 - c) + static_cast<int>(random() % 24)) & 255);
    std::string jpeg;
    stbi_write_jpg_to_func(
        [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
        &jpeg, tileSide, tileSide, 3, rgb.data(), 85);
    return jpeg;
}

void BM_TileCacheChurn(benchmark::State& state) {
    platform::dispatch::markMainThread();
    auto device = platform::gpu::Device::makeHeadless();
    if (!device) {
        state.SkipWithError("no OpenGL 4.5 core context");
        return;
    }
    std::random_device seed;
    const fs::path folder = fs::temp_directory_path() / ("zelto-tilebench-" + std::to_string(seed()));
    std::vector<TileCoordinate> tiles;
    const int side = 1 << zoom;
    for (int i = 0; i < tileCount; ++i) {
        tiles.emplace_back(zoom, i % side, i / side);
        const fs::path file = folder / std::to_string(zoom) / std::to_string(i % side) / (std::to_string(i / side) + ".jpg");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << tileImage(static_cast<unsigned>(i % 16));
    }

    TileCache::Settings settings;
    settings.serviceBase = "";  // the disk copies only
    settings.cacheDirectory = folder;
    auto& queue = platform::dispatch::MainQueue::main();
    int64_t loaded = 0;
    {
        TileCache cache(device, settings);
        for (auto _ : state) {
            for (std::size_t first = 0; first < tiles.size(); first += TileCache::maxConcurrentDownloads) {
                const std::size_t count = std::min<std::size_t>(TileCache::maxConcurrentDownloads, tiles.size() - first);
                cache.requestTiles(std::span(tiles).subspan(first, count));
                while (cache.inflightCount() > 0) {
                    queue.waitForWork(std::chrono::milliseconds(10));
                    queue.runPending();
                }
                loaded += static_cast<int64_t>(count);
            }
        }
        const struct mallinfo2 heap = mallinfo2();
        state.counters["rss_mib"] = bench::residentMiB(getpid());
        state.counters["malloc_used_mib"] = static_cast<double>(heap.uordblks) / (1 << 20);
        state.counters["malloc_free_mib"] = static_cast<double>(heap.fordblks) / (1 << 20);
        state.counters["cached"] = cache.cacheCount();
    }
    state.SetItemsProcessed(loaded);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_TileCacheChurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TileMeshesForANewLevel(benchmark::State& state) {
    platform::dispatch::markMainThread();
    auto device = platform::gpu::Device::makeHeadless();
    auto library = device ? zelto::MetalRenderer::loadMetalLibrary(device) : nullptr;
    if (!library) {
        state.SkipWithError("no OpenGL 4.5 core context or no shaders");
        return;
    }
    zelto::TilePipeline pipeline(device, *library);
    auto texture = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, 1, 1, 1});
    constexpr int side = 32;
    int64_t level = 8;
    int64_t made = 0;
    for (auto _ : state) {
        // A level of its own each round: none of its meshes are cached.
        std::vector<zelto::TilePipeline::VisibleTile> tiles;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                tiles.emplace_back(TileCoordinate(level, 100 + x, 100 + y), texture, TileCoordinate(level - 1, (100 + x) / 2, (100 + y) / 2));
        pipeline.updateVisibleTiles(tiles);
        benchmark::DoNotOptimize(pipeline.drawCount());
        made += static_cast<int64_t>(tiles.size());
        ++level;
        if (level > 15) level = 8;
    }
    state.SetItemsProcessed(made);
}
BENCHMARK(BM_TileMeshesForANewLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// A renderer whose tile cache holds the level listed at one distance, read
// from disk, and whose loads finish on a queue that is no longer drained
// once it has: the update sees the same memory every time.
struct HeldLevel {
    static constexpr float aspect = 1.6f;
    std::shared_ptr<platform::gpu::Device> device;
    fs::path folder;
    platform::dispatch::MainQueue queue;
    std::unique_ptr<zelto::MetalRenderer> renderer;

    explicit HeldLevel(float distance) : device(platform::gpu::Device::makeHeadless()) {
        if (!device) return;
        std::random_device seed;
        folder = fs::temp_directory_path() / ("zelto-tilebench-" + std::to_string(seed()));
        TileCache::Settings settings;
        settings.serviceBase = "";  // the disk copies only
        settings.cacheDirectory = folder;
        settings.completionQueue = &queue;
        renderer = zelto::MetalRenderer::make(device, settings);
        if (!renderer) return;
        renderer->tilesEnabled = true;
        renderer->camera().setAzimuthElevation(1.2f, 0.3f);
        renderer->camera().distance = distance;
        std::vector<unsigned char> rgb(8 * 8 * 3, 90);
        std::string jpeg;
        stbi_write_jpg_to_func(
            [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
            &jpeg, 8, 8, 3, rgb.data(), 85);
        const auto listed = zelto::TileCoordinate::visibleTiles(renderer->camera().eyePosition(), {0, 0, 0}, distance,
                                                                0.7853981f, aspect);
        for (const auto& tile : listed) {
            const fs::path file = renderer->tileCache().diskCachePath(tile);
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << jpeg;
        }
        while (renderer->tileCache().cacheCount() < static_cast<int>(listed.size())) {
            renderer->updateTiles(aspect);
            queue.waitForWork(std::chrono::milliseconds(10));
            queue.runPending();
        }
    }
    ~HeldLevel() {
        renderer.reset();
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

void BM_TileUpdateWithStandIns(benchmark::State& state) {
    platform::dispatch::markMainThread();
    const bool zoomingOut = state.range(0) == 1;
    // Levels 7 and 6 for this view.
    HeldLevel scene(zoomingOut ? 1.3f : 1.6f);
    if (!scene.renderer) {
        state.SkipWithError("no OpenGL 4.5 core context or no renderer");
        return;
    }
    auto& renderer = *scene.renderer;
    renderer.camera().distance = zoomingOut ? 1.6f : 1.3f;
    const auto listed = zelto::TileCoordinate::visibleTiles(renderer.camera().eyePosition(), {0, 0, 0},
                                                            renderer.camera().distance, 0.7853981f, HeldLevel::aspect);
    renderer.updateTiles(HeldLevel::aspect);  // the meshes are made once
    for (auto _ : state) renderer.updateTiles(HeldLevel::aspect);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * listed.size()));
    state.counters["listed"] = static_cast<double>(listed.size());
    state.counters["draws"] = renderer.tileDrawCount();
    state.counters["held"] = renderer.tileCacheCount();
}
BENCHMARK(BM_TileUpdateWithStandIns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
