#pragma once

#include "ZeltoViz/HeldTiles.hpp"

#include "ZeltoCore/TileCoordinate.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Texture.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelto {

// Imagery tiles as GPU textures: a bounded memory cache with least-recently
// used eviction over an on-disk cache of the downloaded images, filled from
// the imagery service with at most 64 loads at once. Main thread only; the
// disk reads, transfers, decoding and disk writes of a load run on a worker,
// whose result comes back through the completion queue.
class TileCache {
public:
    using TexturePtr = std::shared_ptr<platform::gpu::Texture>;

    static constexpr std::string_view defaultServiceBase = "https://server.arcgisonline.com";
    static constexpr std::string_view tilePath = "/ArcGIS/rest/services/World_Imagery/MapServer/tile/";
    static constexpr std::string_view userAgent = "Zelto2026/1.0";
    static constexpr std::size_t maxMemoryTiles = 1200;
    static constexpr int maxConcurrentDownloads = 64;
    // A tile is a few tens of kilobytes; anything far larger is not a tile.
    static constexpr std::size_t maxBodyBytes = 4u * 1024u * 1024u;
    static constexpr int maxImageDimension = 4096;
    // A failed tile waits this long before it is asked for again, doubling
    // with each further failure up to the maximum.
    static constexpr double firstRetryDelay = 5.0;
    static constexpr double maxRetryDelay = 300.0;

    struct Settings {
        // Scheme and host of the imagery service.
        std::string serviceBase = std::string(defaultServiceBase);
        // Root of the disk cache; absent: defaultCacheDirectory().
        std::optional<std::filesystem::path> cacheDirectory;
        std::chrono::milliseconds requestTimeout{15000};
        // Receives the loads' completions, and its clock times the retries;
        // null: the process's main queue.
        platform::dispatch::MainQueue* completionQueue = nullptr;
    };

    // The disk cache's folder in the user's cache folder.
    static constexpr std::string_view cacheFolder = "Zelto2026/tiles";
    // cacheFolder in ${XDG_CACHE_HOME:-~/.cache}; absent when neither is
    // known.
    static std::optional<std::filesystem::path> defaultCacheDirectory();
    // Service base + tile path + "zoom/row/column": the service orders the
    // row before the column.
    static std::string tileAddress(std::string_view serviceBase, const TileCoordinate& tile);

    // Makes the cache folder (a failure only disables the disk cache).
    explicit TileCache(std::shared_ptr<platform::gpu::Device> device);
    TileCache(std::shared_ptr<platform::gpu::Device> device, Settings settings);
    // Stops the loads still running and waits for their workers.
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // Starts loads for the listed tiles (priority order) that are neither in
    // memory, nor loading, nor waiting after a failure, as far as the limit
    // allows; returns at once.
    void requestTiles(std::span<const TileCoordinate> tiles);
    void requestTile(const TileCoordinate& tile);

    // The tile's texture when in memory, marking it most recently used.
    TexturePtr texture(const TileCoordinate& tile);
    // The texture of the nearest ancestor in memory; the use order stays.
    TexturePtr fallbackTexture(const TileCoordinate& tile) const;

    // The tiles in memory, for choosing what draws a tile without touching them.
    const HeldTiles& heldTiles() const { return heldTiles_; }

    int cacheCount() const { return static_cast<int>(memoryCache_.size()); }
    int inflightCount() const { return static_cast<int>(inflight_.size()); }
    int activeDownloads() const { return activeDownloads_; }
    // True while a failed tile waits before it may be loaded again.
    bool isWaitingAfterFailure(const TileCoordinate& tile) const;

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    // cacheDirectory/diskCacheName(tile)
    std::filesystem::path diskCachePath(const TileCoordinate& tile) const;
    // "zoom/x/y.jpg": the column before the row, whatever the image's format.
    static std::filesystem::path diskCacheName(const TileCoordinate& tile);

    // Text of the last texture-creation failure.
    std::optional<std::string> lastTextureError;

    // What a worker hands back: the decoded pixels, or the failure.
    struct LoadResult {
        int width = 0;
        int height = 0;
        // The decoder's own buffer, width x height RGBA rows from the
        // northern edge down: handed on as it is, never copied.
        std::shared_ptr<const std::uint8_t> rgba;
        // Bytes in that buffer.
        std::size_t byteCount = 0;
        std::optional<std::string> decodeError;
        bool failed = false;
        bool cancelled = false;
    };

    // A texture of decoded pixels; nothing, with lastTextureError set, when
    // they do not make one (a buffer shorter than width x height x 4 bytes
    // among them). Given a texture of the same shape, its pixels are replaced
    // instead.
    TexturePtr createTexture(const LoadResult& image, TexturePtr reused = nullptr);

private:
    struct RetryState {
        int failures = 0;
        double retryAt = 0;
    };
    struct Entry {
        TexturePtr texture;
        std::list<TileCoordinate>::iterator order;
    };

    bool shouldStart(const TileCoordinate& tile, double now) const;
    void startLoad(const TileCoordinate& tile);
    void finishLoad(const TileCoordinate& tile, LoadResult result);
    // With the memory cache full, the least recently used tile leaves it now
    // and hands over its texture when the new pixels fit it: a full cache then
    // replaces pixels instead of freeing and allocating texture storage, which
    // left the heap scattered over a long session.
    TexturePtr evictionFor(const TileCoordinate& tile, const LoadResult& image);
    // Drops the least recently used tile; the cache must hold one.
    void evictOldest();
    void store(TexturePtr texture, const TileCoordinate& tile);
    void release(const TileCoordinate& tile);
    void noteFailure(const TileCoordinate& tile);
    double now() const;

    std::shared_ptr<platform::gpu::Device> device_;
    Settings settings_;
    platform::dispatch::MainQueue& queue_;
    std::filesystem::path cacheDirectory_;
    std::unordered_map<TileCoordinate, Entry> memoryCache_;
    std::list<TileCoordinate> accessOrder_;  // least recently used first
    HeldTiles heldTiles_;  // the tiles of memoryCache_
    std::unordered_map<TileCoordinate, std::jthread> inflight_;
    int activeDownloads_ = 0;
    std::unordered_map<TileCoordinate, RetryState> retries_;
    // Completions posted before the cache went away find it expired.
    std::shared_ptr<TileCache*> self_;
};

} // namespace zelto
