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

} // namespace
