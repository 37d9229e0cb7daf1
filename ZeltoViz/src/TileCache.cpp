/*
 * Keeps GPU textures of map tiles in a memory cache capped at maxMemoryTiles, filled by worker
 * threads that read a disk copy or else fetch the tile from a web service. On the main thread,
 * requestTile and requestTiles call startLoad, which files a jthread in inflight_. The worker runs
 * runLoad and posts its result to the completion queue, where finishLoad either makes a texture
 * and stores it or schedules a retry with a growing delay. accessOrder_ lists tiles from least to
 * most recently used, and heldTiles_ gains and loses tiles together with memoryCache_. Workers
 * hold self_ only weakly, so results that arrive after destruction are dropped.
 */
#include "ZeltoViz/TileCache.hpp"
#include "Bundle/ReadFile.hpp"
#include "Bundle/UserFolders.hpp"
#include "Bundle/WriteFile.hpp"
#include "Dispatch/StartThread.hpp"

#include "Net/Http.hpp"

#include <stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zelto {

namespace {

using LoadResult = TileCache::LoadResult;

// Why decoded pixels make no texture, or nothing when they do.
const char* pixelsProblem(const LoadResult& image) {
    // The checks run in order, and each later check relies on the earlier ones: the division below
    // needs a width of at least 1.
    if (image.width < 1 || image.height < 1) return "Zero-size image";
    if (!image.rgba) return "No bitmap data";
    // The upload reads width x height x 4 bytes (divided, as the product may
    // not fit): a shorter buffer would be read past its end.
    if (image.byteCount / 4 / static_cast<std::size_t>(image.width) < static_cast<std::size_t>(image.height))
        return "Bitmap data too short";
    return nullptr;
}

// Decodes an encoded image into RGBA rows, refusing images larger than the cap
// before their pixels are allocated.
LoadResult decodeImage(const std::string& data) {
    LoadResult r;
    // stb takes the length as an int, so the cast at the length line relies on this bound.
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) {
        r.failed = true;
        r.decodeError = "NSImage decode failed";
        return r;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    int w = 0, h = 0, channels = 0;
    // Only the header is read here, so an oversized image is refused before any pixel memory is
    // allocated.
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) {
        r.failed = true;
        r.decodeError = "NSImage decode failed";
        return r;
    }
    if (w < 1 || h < 1) {
        r.failed = true;
        r.decodeError = "Zero-size image";
        return r;
    }
    if (w > TileCache::maxImageDimension || h > TileCache::maxImageDimension) {
        r.failed = true;
        r.decodeError = "Image too large";
        return r;
    }
    // Asking for 4 channels gives RGBA output whatever the source holds; channels still reports
    // the source's own count.
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
    if (!pixels) {
        r.failed = true;
        r.decodeError = "NSImage decode failed";
        return r;
    }
    r.width = w;
    r.height = h;
    r.byteCount = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // The deleter frees the buffer through stb, so the pixels live as long as any copy of this
    // result.
    r.rgba = std::shared_ptr<const std::uint8_t>(
        pixels, [](const std::uint8_t* p) { stbi_image_free(const_cast<std::uint8_t*>(p)); });
    return r;
}

// diskPath stays empty when there is no cache directory or the tile is unusable. url stays unset
// when the service base is not a web URL or the tile is unusable. The worker takes the job by
// move.
struct LoadJob {
    std::filesystem::path diskPath;
    std::optional<std::string> url;
    std::chrono::milliseconds timeout;
};

// The service's copy of a tile; only a body that decodes is written to disk.
LoadResult fetch(const LoadJob& job, std::stop_token stop) {
    LoadResult r;
    // With no URL the load fails with no decode error and is not cancelled, so finishLoad puts the
    // tile into the retry schedule.
    if (!job.url) {
        r.failed = true;
        return r;
    }
    platform::net::Response response;
    try {
        platform::net::Request request;
        request.url = *job.url;
        request.headers = {{"User-Agent", std::string(TileCache::userAgent)}};
        request.timeout = job.timeout;
        request.maxBodyBytes = TileCache::maxBodyBytes;
        // The destructor's request_stop reaches the transfer through this token; a cancelled
        // NetError then marks the result cancelled, and the worker posts nothing.
        request.stop = stop;
        response = platform::net::get(request);
    } catch (const platform::net::NetError& e) {
        r.failed = true;
        r.cancelled = e.kind() == platform::net::ErrorKind::cancelled;
        return r;
    }
    // Any status other than 200, including other 2xx codes, is a plain failure with no decode
    // error.
    if (response.status != 200) {
        r.failed = true;
        return r;
    }
    r = decodeImage(response.body);
    if (!r.failed) {
        // Readers see the old file or the whole new one, never a part.
        std::error_code ec;
        // Errors creating the zoom and x folders land in ec and are not checked.
        std::filesystem::create_directories(job.diskPath.parent_path(), ec);
        platform::replaceFile(job.diskPath, response.body);
    }
    return r;
}

// One tile's load, off the main thread: the disk copy when it decodes, else
// the service's.
LoadResult runLoad(const LoadJob& job, std::stop_token stop) {
    // Holds the decode error of a disk copy that was read but did not decode.
    std::optional<std::string> diskError;
    // The cache holds only files of its own making: a link there is not read.
    if (auto file = platform::readFile(job.diskPath, TileCache::maxBodyBytes, nullptr, platform::Links::refuse)) {
        LoadResult fromDisk = decodeImage(*file);
        if (!fromDisk.failed) return fromDisk;
        diskError = fromDisk.decodeError;
    }
    LoadResult r = fetch(job, stop);
    // A disk copy that did not decode is reported like a body that did not.
    if (!r.decodeError && !r.cancelled) r.decodeError = diskError;
    return r;
}

// A tile that fails this check gets a job with neither a disk path nor a URL, so it fails and is
// retried on the backoff schedule. The check does not bound x or y by the zoom level.
bool isUsableTile(const TileCoordinate& t) {
    return t.zoom >= 0 && t.zoom <= TileCoordinate::maxZoom && t.x >= 0 && t.y >= 0;
}

} // namespace

// Returns nullopt when the platform has no cache folder; the constructor then leaves
// cacheDirectory_ empty, and loads use only the service.
std::optional<std::filesystem::path> TileCache::defaultCacheDirectory() {
    const auto cache = platform::userFolder(platform::UserFolder::cache);
    if (!cache) return std::nullopt;
    return *cache / cacheFolder;
}

// The address ends zoom/y/x, while the disk name is zoom/x/y.jpg. For example, zoom 3, x 5, y 2
// gives ".../3/2/5".
std::string TileCache::tileAddress(std::string_view serviceBase, const TileCoordinate& tile) {
    return platform::net::joinURL(serviceBase, tilePath) + std::to_string(tile.zoom) + "/" + std::to_string(tile.y) +
           "/" + std::to_string(tile.x);
}

TileCache::TileCache(std::shared_ptr<platform::gpu::Device> device) : TileCache(std::move(device), Settings{}) {}

TileCache::TileCache(std::shared_ptr<platform::gpu::Device> device, Settings settings)
    : device_(std::move(device)),
      settings_(std::move(settings)),
      queue_(settings_.completionQueue ? *settings_.completionQueue : platform::dispatch::MainQueue::main()),
      self_(std::make_shared<TileCache*>(this)) {
    platform::dispatch::requireMainThread("TileCache");
    if (settings_.cacheDirectory) {
        cacheDirectory_ = *settings_.cacheDirectory;
    } else if (auto folder = defaultCacheDirectory()) {
        cacheDirectory_ = *folder;
    }
    if (!cacheDirectory_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(cacheDirectory_, ec);
    }
}

// self_ is reset first so that completions run later find their weak pointer expired. Clearing
// inflight_ destroys each jthread, which waits for its transfer to stop.
TileCache::~TileCache() {
    self_.reset();
    for (auto& [tile, worker] : inflight_) worker.request_stop();
    inflight_.clear();  // joins
}

std::filesystem::path TileCache::diskCachePath(const TileCoordinate& tile) const {
    return cacheDirectory_ / diskCacheName(tile);
}

std::filesystem::path TileCache::diskCacheName(const TileCoordinate& tile) {
    return std::filesystem::path(std::to_string(tile.zoom)) / std::to_string(tile.x) / (std::to_string(tile.y) + ".jpg");
}

double TileCache::now() const { return queue_.now(); }

bool TileCache::isWaitingAfterFailure(const TileCoordinate& tile) const {
    const auto it = retries_.find(tile);
    return it != retries_.end() && it->second.retryAt > now();
}

// A tile starts only if it is neither cached nor in flight, the download cap has room, and any
// retry time has already passed.
bool TileCache::shouldStart(const TileCoordinate& tile, double now) const {
    if (memoryCache_.contains(tile) || inflight_.contains(tile)) return false;
    if (activeDownloads_ >= maxConcurrentDownloads) return false;
    const auto it = retries_.find(tile);
    return it == retries_.end() || it->second.retryAt <= now;
}

void TileCache::requestTiles(std::span<const TileCoordinate> tiles) {
    platform::dispatch::requireMainThread("TileCache");
    const double t = now();
    for (const auto& tile : tiles) {
        // The span's order acts as priority: once the cap is reached, the tiles after it are not
        // started in this call.
        if (activeDownloads_ >= maxConcurrentDownloads) break;  // the rest wait for a later request
        if (shouldStart(tile, t)) startLoad(tile);
    }
}

void TileCache::requestTile(const TileCoordinate& tile) {
    platform::dispatch::requireMainThread("TileCache");
    if (shouldStart(tile, now())) startLoad(tile);
}

// activeDownloads_ and the inflight_ entry are set before the thread exists, and the lambda fills
// in that entry. The worker reaches the queue by reference and the cache only through the weak
// owner.
void TileCache::startLoad(const TileCoordinate& tile) {
    LoadJob job;
    job.timeout = settings_.requestTimeout;
    if (isUsableTile(tile)) {
        if (!cacheDirectory_.empty()) job.diskPath = diskCachePath(tile);
        if (platform::net::isWebURL(settings_.serviceBase)) job.url = tileAddress(settings_.serviceBase, tile);
    }
    ++activeDownloads_;
    auto& queue = queue_;
    std::weak_ptr<TileCache*> owner = self_;
    auto [it, inserted] = inflight_.try_emplace(tile);
    const bool started = platform::dispatch::startThread("TileCache", "tiles are tried again later", [&] {
        it->second = std::jthread([job = std::move(job), tile, owner, &queue](std::stop_token stop) {
            LoadResult result = runLoad(job, stop);
            // This only happens after a stop request; the stopping side then removes the inflight_
            // entry itself.
            if (result.cancelled) return;
            // The result is applied on the completion queue; once the destructor has reset self_,
            // lock fails and the result is dropped.
            queue.post([owner, tile, result = std::move(result)]() mutable {
                if (auto self = owner.lock()) (*self)->finishLoad(tile, std::move(result));
            });
        });
    });
    if (!started) {
        // No thread to be had: the tile fails like a transfer would.
        inflight_.erase(it);
        activeDownloads_ = std::max(0, activeDownloads_ - 1);
        noteFailure(tile);
    }
}

void TileCache::finishLoad(const TileCoordinate& tile, LoadResult result) {
    if (result.decodeError) lastTextureError = result.decodeError;
    if (!result.failed) {
        // evictionFor runs as an argument, before createTexture, so the oldest entry may be
        // evicted here and its texture refilled.
        if (auto texture = createTexture(result, evictionFor(tile, result))) {
            retries_.erase(tile);
            store(std::move(texture), tile);
            return;
        }
    }
    // Reached both on a failed load and when no texture could be made.
    release(tile);
    noteFailure(tile);
}

// Reuses the least recently used texture only when the cache is full, the tile is new, and the
// texture matches in size, format and single mip level. A use_count of 2 means only its cache
// entry and this local copy hold it, so no draw still samples it. For example, with the cache full
// of 256 x 256 tiles, a new 256 x 256 tile evicts the oldest and takes over its texture.
TileCache::TexturePtr TileCache::evictionFor(const TileCoordinate& tile, const LoadResult& image) {
    if (pixelsProblem(image) || memoryCache_.size() < maxMemoryTiles || memoryCache_.contains(tile) ||
        accessOrder_.empty())
        return nullptr;
    TexturePtr texture = memoryCache_.at(accessOrder_.front()).texture;
    // Only a texture nothing else holds, of the same shape, takes new pixels.
    if (!texture || texture.use_count() != 2 || texture->width() != image.width ||
        texture->height() != image.height || texture->format() != platform::gpu::PixelFormat::rgba8Unorm ||
        texture->mipmapLevels() != 1)
        return nullptr;
    evictOldest();
    return texture;
}

// accessOrder_ must not be empty; front() is read for both erases before it is popped.
void TileCache::evictOldest() {
    memoryCache_.erase(accessOrder_.front());
    heldTiles_.remove(accessOrder_.front());
    accessOrder_.pop_front();
}

TileCache::TexturePtr TileCache::createTexture(const LoadResult& image, TexturePtr reused) {
    if (const char* problem = pixelsProblem(image)) {
        lastTextureError = problem;
        return nullptr;
    }
    if (reused) {
        reused->replace(0, image.rgba.get());
        return reused;
    }
    platform::gpu::TextureDescriptor d;
    d.format = platform::gpu::PixelFormat::rgba8Unorm;
    d.width = image.width;
    d.height = image.height;
    d.mipmapLevels = 1;
    // A null device is reported the same way as a failed creation.
    auto texture = device_ ? platform::gpu::Texture::make(device_, d) : nullptr;
    if (!texture) {
        lastTextureError = "MTLTexture creation failed";
        return nullptr;
    }
    texture->replace(0, image.rgba.get());
    return texture;
}

// An existing tile gets the new texture and moves to the most recent position. A new tile is
// appended, and its list iterator is kept in the Entry so that texture() and store can splice it
// in constant time.
void TileCache::store(TexturePtr texture, const TileCoordinate& tile) {
    if (auto it = memoryCache_.find(tile); it != memoryCache_.end()) {
        it->second.texture = std::move(texture);
        accessOrder_.splice(accessOrder_.end(), accessOrder_, it->second.order);
    } else {
        accessOrder_.push_back(tile);
        memoryCache_.emplace(tile, Entry{std::move(texture), std::prev(accessOrder_.end())});
        heldTiles_.add(tile);
    }
    release(tile);
    while (memoryCache_.size() > maxMemoryTiles && !accessOrder_.empty()) evictOldest();
}

void TileCache::release(const TileCoordinate& tile) {
    // The worker has posted its result and is ending: the join is short.
    inflight_.erase(tile);
    // Clamped at 0 so a release with no matching start cannot drive the count negative.
    activeDownloads_ = std::max(0, activeDownloads_ - 1);
}

// Expired entries are pruned only once retries_ exceeds four times maxMemoryTiles. failures is
// capped at 30 so that the shift stays within an unsigned int. The delay doubles with each
// failure: 1, 2 and 3 failures give firstRetryDelay times 1, 2 and 4, bounded by maxRetryDelay.
void TileCache::noteFailure(const TileCoordinate& tile) {
    const double t = now();
    if (retries_.size() > 4 * maxMemoryTiles) {
        std::erase_if(retries_, [t](const auto& entry) { return entry.second.retryAt <= t; });
    }
    RetryState& state = retries_[tile];
    state.failures = std::min(state.failures + 1, 30);
    const double delay = std::min(maxRetryDelay, firstRetryDelay * static_cast<double>(1u << (state.failures - 1)));
    state.retryAt = t + delay;
}

// A lookup marks the tile most recently used, which protects it from eviction.
TileCache::TexturePtr TileCache::texture(const TileCoordinate& tile) {
    platform::dispatch::requireMainThread("TileCache");
    const auto it = memoryCache_.find(tile);
    if (it == memoryCache_.end()) return nullptr;
    accessOrder_.splice(accessOrder_.end(), accessOrder_, it->second.order);
    return it->second.texture;
}

// Leaves the access order untouched. heldAncestor draws on heldTiles_, which tracks memoryCache_
// keys, so at() finds the ancestor.
TileCache::TexturePtr TileCache::fallbackTexture(const TileCoordinate& tile) const {
    const auto ancestor = heldTiles_.heldAncestor(tile);
    return ancestor ? memoryCache_.at(*ancestor).texture : nullptr;
}

} // namespace zelto
