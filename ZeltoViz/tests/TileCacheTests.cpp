/*
 * Tests a tile cache that fetches imagery tiles over HTTP, decodes them into GPU textures, writes
 * them to disk and keeps them in memory. The fixture runs a loopback server whose handler records
 * each request path and User-Agent under a mutex, then answers with a per-path reply or a default
 * solid-red JPEG; a Gate lets a reply stall on demand. The cache posts its completions to a
 * MainQueue whose clock is the atomic fakeNow, so nothing finishes until pumpUntil runs the queue,
 * and retry waits end only when a test advances fakeNow. The tests cover downloads, disk hits,
 * failures and their waits, the 64-load limit, least-recently-used eviction, ancestor fallback and
 * address rules.
 */
#include "ZeltoViz/TileCache.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "TestSupport/TempDir.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/Device.hpp"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>

using namespace std::chrono_literals;
using zelto::TileCache;
using zelto::TileCoordinate;

namespace {

// A JPEG of one solid colour.
std::string solidJpeg(int width, int height, std::array<unsigned char, 3> rgb) {
    // Three bytes per pixel; casting width to size_t before multiplying keeps the product out of
    // int arithmetic.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    // Steps by three so each RGB triple gets the same colour.
    for (std::size_t i = 0; i < pixels.size(); i += 3) std::copy(rgb.begin(), rgb.end(), pixels.begin() + i);
    std::string out;
    // stb may call the lambda more than once with chunks of output; each chunk is appended through
    // the context pointer, so out ends with the whole JPEG at quality 90.
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
        &out, width, height, 3, pixels.data(), 90);
    return out;
}

using testsupport::readFile;

// Parent folders are made first so a tile can be planted at its disk path before the cache has
// created them; the temporary stream is flushed and closed at the end of the statement.
void writeFile(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Files under a folder whose name is not a finished tile (temporary files left behind).
int strayFiles(const std::filesystem::path& root) {
    // The code counts every regular file whose extension is not .jpg, so a non-zero result means a
    // temporary or partial file was left behind.
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() != ".jpg") ++n;
    return n;
}

// Blocks handlers until opened.
class Gate {
public:
    // The wait is capped at 20 seconds so a handler whose gate is never opened still returns; the
    // predicate covers spurious wakeups and an open() that came first.
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 20s, [this] { return open_; });
    }
    // The flag is set under the lock so a waiter cannot test open_ and then miss the notify;
    // notify_all wakes every stalled handler.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Built once; it is both the default reply body and the bytes expected on disk after a download.
const std::string kRed = solidJpeg(16, 16, {220, 30, 40});

class TileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = platform::gpu::Device::makeHeadless();
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
        // Handlers run on server threads, so the bookkeeping is locked; the reply is copied out
        // and run after the lock is released, so a reply blocked on the gate does not stop other
        // handlers or setReply.
        local.server.Get(R"(/ArcGIS/rest/services/World_Imagery/MapServer/tile/(\d+)/(\d+)/(\d+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                             std::function<void(httplib::Response&)> reply;
                             {
                                 std::lock_guard lock(mutex);
                                 paths.push_back(req.path);
                                 userAgents.push_back(req.get_header_value("User-Agent"));
                                 // A per-path reply wins over defaultReply, which is also read
                                 // under the lock because one test replaces it.
                                 reply = replies.contains(req.path) ? replies[req.path] : defaultReply;
                             }
                             reply(res);
                         });
        local.start();
    }

    // Opening the gate releases any handler still stalled so the server can stop without waiting
    // out the 20-second cap.
    void TearDown() override { gate.open(); }

    // Each cache talks to the loopback server and stores under a tiles folder in the temporary
    // directory; completions go to queue, so they run only when the test pumps it.
    std::unique_ptr<TileCache> makeCache(std::chrono::milliseconds timeout = 5s) {
        TileCache::Settings s;
        s.serviceBase = local.base();
        s.cacheDirectory = dir.path() / "tiles";
        s.requestTimeout = timeout;
        s.completionQueue = &queue;
        return std::make_unique<TileCache>(device, s);
    }

    // Drains completions until `done` holds or the limit passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The 10 ms bound makes the loop recheck done() and the deadline even when nothing is
            // posted.
            queue.waitForWork(10ms);
            queue.runPending();
        }
        return true;
    }

    // Locked because server threads read replies while handling requests.
    void setReply(const std::string& path, std::function<void(httplib::Response&)> reply) {
        std::lock_guard lock(mutex);
        replies[path] = std::move(reply);
    }

    // The service path orders zoom, row, column, so callers pass tile.y before tile.x.
    static std::string servicePath(int64_t z, int64_t row, int64_t column) {
        return "/ArcGIS/rest/services/World_Imagery/MapServer/tile/" + std::to_string(z) + "/" + std::to_string(row) +
               "/" + std::to_string(column);
    }

    std::shared_ptr<platform::gpu::Device> device;
    testsupport::TempDir dir{"zelto-tiles"};
    // Seconds on the queue's clock; the retry test advances it to end a tile's wait.
    std::atomic<double> fakeNow{1000.0};
    platform::dispatch::MainQueue queue{[this] { return fakeNow.load(); }};
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> paths;
    std::vector<std::string> userAgents;
    std::map<std::string, std::function<void(httplib::Response&)>> replies;
    std::function<void(httplib::Response&)> defaultReply = [](httplib::Response& res) {
        res.set_content(kRed, "image/jpeg");
    };
    // Declared last so it is destroyed first, stopping the server before the replies, mutex and
    // gate its handler uses go away.
    testsupport::LoopbackServer local;
};

TEST_F(TileCacheTest, DownloadsDecodesStoresOnDiskAndAnswersFromMemory) {
    auto cache = makeCache();
    const TileCoordinate tile(5, 10, 12);
    // A lookup alone does not start a load.
    EXPECT_EQ(cache->texture(tile), nullptr);  // a miss starts nothing
    EXPECT_EQ(cache->inflightCount(), 0);

    cache->requestTile(tile);
    // A tile already in flight and a duplicate in the same list are skipped, so one load runs.
    cache->requestTiles(std::vector{tile, tile});  // in flight: not asked again
    EXPECT_EQ(cache->inflightCount(), 1);
    EXPECT_EQ(cache->activeDownloads(), 1);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));

    auto texture = cache->texture(tile);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 16);
    EXPECT_EQ(texture->height(), 16);
    const auto pixels = texture->readPixels();  // RGBA
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    // JPEG is lossy, hence the tolerance of 12 per channel.
    EXPECT_NEAR(pixels[0], 220, 12);
    EXPECT_NEAR(pixels[1], 30, 12);
    EXPECT_NEAR(pixels[2], 40, 12);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(cache->cacheCount(), 1);
    EXPECT_EQ(cache->activeDownloads(), 0);
    EXPECT_FALSE(cache->lastTextureError);

    {
        std::lock_guard lock(mutex);
        // The service orders the row before the column; the disk the column first.
        ASSERT_EQ(paths, std::vector<std::string>{servicePath(5, 12, 10)});
        EXPECT_EQ(userAgents, std::vector<std::string>{"Zelto2026/1.0"});
    }
    // The constructor takes zoom, x, y; the disk path is zoom/x/y.jpg, for (5, 10, 12)
    // tiles/5/10/12.jpg.
    const auto onDisk = dir.path() / "tiles" / "5" / "10" / "12.jpg";
    EXPECT_EQ(cache->diskCachePath(tile), onDisk);
    EXPECT_EQ(readFile(onDisk), kRed);
    EXPECT_EQ(strayFiles(dir.path() / "tiles"), 0);

    cache->requestTiles(std::vector{tile});  // in memory: a hit
    EXPECT_EQ(cache->inflightCount(), 0);
    // One server request in total shows the last call was answered from memory.
    EXPECT_EQ(local.requests.load(), 1);
}

TEST_F(TileCacheTest, TileOnDiskLoadsWithoutAnyRequest) {
    auto cache = makeCache();
    const TileCoordinate tile(7, 3, 9);
    // Planted at the cache's own disk path before any request, so the load must come from disk;
    // zero server requests confirms it.
    writeFile(cache->diskCachePath(tile), solidJpeg(8, 4, {10, 200, 10}));
    cache->requestTile(tile);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    auto texture = cache->texture(tile);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(texture->height(), 4);
    EXPECT_EQ(local.requests.load(), 0);
}

TEST_F(TileCacheTest, UndecodableDiskFileIsFetchedAgainAndReplaced) {
    auto cache = makeCache();
    const TileCoordinate tile(4, 1, 2);
    writeFile(cache->diskCachePath(tile), "not an image");
    cache->requestTile(tile);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    EXPECT_NE(cache->texture(tile), nullptr);
    EXPECT_EQ(local.requests.load(), 1);
    EXPECT_EQ(readFile(cache->diskCachePath(tile)), kRed);
    // The decode error of the bad disk copy stays in lastTextureError though the download that
    // replaced it succeeded.
    EXPECT_EQ(cache->lastTextureError, "NSImage decode failed");  // from the disk copy
}

// Every failed load leaves nothing on disk and nothing in memory, frees its
// slot, and keeps the tile from being asked for again until its wait is over,
// a wait that doubles with each further failure.
TEST_F(TileCacheTest, FailedTilesWriteNothingAndWaitBeforeTheNextTry) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> reply;
        std::optional<std::string> error;
    };
    // One pixel wider than the 4096 limit.
    const std::string tooWide = solidJpeg(4097, 1, {1, 2, 3});
    const std::vector<Case> cases = {
        {"404", [](httplib::Response& res) { res.status = 404; res.set_content("missing", "text/plain"); }, {}},
        {"not an image", [](httplib::Response& res) { res.set_content("<html>busy</html>", "text/html"); },
         "NSImage decode failed"},
        {"image over 4096 pixels", [&](httplib::Response& res) { res.set_content(tooWide, "image/jpeg"); },
         "Image too large"},
        {"body over 4 MiB",
         [](httplib::Response& res) { res.set_content(std::string(TileCache::maxBodyBytes + 1, 'x'), "image/jpeg"); },
         {}},
    };
    // Each case uses a new column so its tile and reply path differ from the others'; the disk
    // folder is shared across cases.
    int64_t column = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = makeCache();
        const TileCoordinate tile(6, column++, 5);
        setReply(servicePath(tile.zoom, tile.y, tile.x), c.reply);
        // The request counter keeps counting across cases, so each case measures from its own
        // baseline.
        const int before = local.requests.load();

        cache->requestTile(tile);
        ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
        EXPECT_EQ(cache->cacheCount(), 0);
        EXPECT_EQ(cache->activeDownloads(), 0);
        EXPECT_EQ(cache->lastTextureError, c.error);
        EXPECT_FALSE(std::filesystem::exists(cache->diskCachePath(tile)));
        EXPECT_EQ(strayFiles(dir.path() / "tiles"), 0);
        EXPECT_EQ(local.requests.load(), before + 1);

        // Frames right after the failure do not ask again.
        EXPECT_TRUE(cache->isWaitingAfterFailure(tile));
        cache->requestTiles(std::vector{tile});
        EXPECT_EQ(cache->inflightCount(), 0);

        // After the first wait it is tried again, and fails again.
        fakeNow = fakeNow + TileCache::firstRetryDelay;
        cache->requestTiles(std::vector{tile});
        EXPECT_EQ(cache->inflightCount(), 1);
        ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
        EXPECT_EQ(local.requests.load(), before + 2);

        // The second wait is twice as long.
        fakeNow = fakeNow + TileCache::firstRetryDelay;
        cache->requestTiles(std::vector{tile});
        EXPECT_EQ(cache->inflightCount(), 0);

        // Once the service answers, the tile loads and its waiting ends.
        setReply(servicePath(tile.zoom, tile.y, tile.x), defaultReply);
        // Now 2d have passed since the second failure, so the tile is tried again and this time
        // loads.
        fakeNow = fakeNow + TileCache::firstRetryDelay;
        cache->requestTiles(std::vector{tile});
        ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
        EXPECT_NE(cache->texture(tile), nullptr);
        EXPECT_FALSE(cache->isWaitingAfterFailure(tile));
    }
}

// Decoded pixels become a texture only when the buffer holds all of them:
// the upload reads width x height x 4 bytes.
TEST_F(TileCacheTest, PixelsBecomeATextureOnlyWhenTheBufferHoldsThemAll) {
    // 4 x 3 pixels x 4 bytes = 48 bytes, all 200.
    const std::vector<std::uint8_t> pixels(4 * 3 * 4, 200);
    // The no-op deleter lets the shared_ptr borrow the vector's storage; the vector outlives every
    // case.
    const std::shared_ptr<const std::uint8_t> buffer(pixels.data(), [](const std::uint8_t*) {});
    struct Case {
        const char* name;
        int width, height;
        std::shared_ptr<const std::uint8_t> rgba;
        std::size_t byteCount;
        std::optional<std::string> error;
    };
    // Examples: 2 x 3 needs 24 of 48 bytes and passes; 4 x 4 needs 64 and fails; a byteCount of 0
    // counts as too short.
    const std::vector<Case> cases = {
        {"whole", 4, 3, buffer, pixels.size(), {}},
        {"larger than needed", 2, 3, buffer, pixels.size(), {}},
        {"one byte short", 4, 3, buffer, pixels.size() - 1, "Bitmap data too short"},
        {"a row short", 4, 4, buffer, pixels.size(), "Bitmap data too short"},
        {"size unknown", 4, 3, buffer, 0, "Bitmap data too short"},
        {"no buffer", 4, 3, nullptr, pixels.size(), "No bitmap data"},
        {"no pixels", 0, 3, buffer, pixels.size(), "Zero-size image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = makeCache();
        TileCache::LoadResult image;
        image.width = c.width;
        image.height = c.height;
        image.rgba = c.rgba;
        image.byteCount = c.byteCount;
        // Called directly with hand-built pixels, no download involved.
        const auto texture = cache->createTexture(image);
        EXPECT_EQ(cache->lastTextureError, c.error);
        if (c.error) {
            EXPECT_EQ(texture, nullptr);
        } else {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->width(), c.width);
            EXPECT_EQ(texture->readPixels()[0], 200);
        }
    }
}

TEST_F(TileCacheTest, StalledServerHoldsOnlyItsOwnTileUntilTheTimeout) {
    auto cache = makeCache(400ms);
    const TileCoordinate stalled(8, 1, 1);
    const TileCoordinate fine(8, 2, 1);
    // The gate is opened only in TearDown, so this tile ends by the 400 ms timeout while the other
    // loads normally.
    setReply(servicePath(8, 1, 1), [this](httplib::Response& res) {
        gate.wait();
        res.set_content(kRed, "image/jpeg");
    });
    cache->requestTiles(std::vector{stalled, fine});
    ASSERT_TRUE(pumpUntil([&] { return cache->texture(fine) != nullptr; }));
    EXPECT_EQ(cache->inflightCount(), 1);  // the stalled one

    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    EXPECT_EQ(cache->texture(stalled), nullptr);
    // The timeout is treated as a failure, so the tile enters its wait.
    EXPECT_TRUE(cache->isWaitingAfterFailure(stalled));
    EXPECT_EQ(cache->activeDownloads(), 0);
}

TEST_F(TileCacheTest, AtMostSixtyFourLoadsRunAndDestructionStopsThem) {
    {
        std::lock_guard lock(mutex);
        // Replaced under the lock because the handler reads defaultReply on server threads.
        defaultReply = [this](httplib::Response& res) {
            gate.wait();
            res.set_content(kRed, "image/jpeg");
        };
    }
    auto cache = makeCache(20s);
    std::vector<TileCoordinate> tiles;
    for (int64_t x = 0; x < 70; ++x) tiles.emplace_back(10, x, 3);
    cache->requestTiles(tiles);
    // Of the 70 tiles only 64 start; the other six are not held in flight.
    EXPECT_EQ(cache->inflightCount(), 64);
    EXPECT_EQ(cache->activeDownloads(), 64);
    // With all 64 slots busy, tile 66 does not start.
    cache->requestTile(tiles[66]);
    EXPECT_EQ(cache->inflightCount(), 64);

    // Stalled transfers are cancelled: the destructor returns without waiting
    // for the server, and completions still queued find no cache.
    cache.reset();
    // Runs whatever completions were posted before or during destruction; they must not reach the
    // destroyed cache.
    queue.runPending();
    SUCCEED();
}

TEST_F(TileCacheTest, AFullMemoryCacheEvictsTheLeastRecentlyUsedAndPassesOnItsTexture) {
    auto cache = makeCache();
    std::vector<TileCoordinate> tiles;
    // From disk, so the test spends its time in the cache, not in transfers.
    const std::string small = solidJpeg(2, 2, {50, 60, 70});
    // 1201 tiles on disk, one more than the memory cache holds.
    for (int64_t x = 0; x < 1201; ++x) {
        tiles.emplace_back(11, x, 7);
        writeFile(cache->diskCachePath(tiles.back()), small);
    }
    const std::vector<TileCoordinate> first1200(tiles.begin(), tiles.begin() + 1200);
    // Requested again on every pump because at most 64 loads run at once; later calls start more
    // as slots free, and loaded tiles count as hits.
    ASSERT_TRUE(pumpUntil(
        [&] {
            cache->requestTiles(first1200);
            return cache->cacheCount() == 1200;
        },
        120s));
    // Touching every tile in list order makes that the use order; touching
    // the first again makes the second the least recently used.
    for (const auto& t : first1200) ASSERT_NE(cache->texture(t), nullptr);
    ASSERT_NE(cache->texture(tiles[0]), nullptr);

    // The 1201st tile forces one eviction, of tiles[1].
    cache->requestTile(tiles[1200]);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    EXPECT_EQ(cache->cacheCount(), 1200);
    EXPECT_NE(cache->texture(tiles[1200]), nullptr);
    EXPECT_NE(cache->texture(tiles[0]), nullptr);
    EXPECT_EQ(cache->texture(tiles[1]), nullptr);
    EXPECT_NE(cache->texture(tiles[2]), nullptr);
    // The index of held tiles follows the stores and evictions.
    EXPECT_EQ(cache->heldTiles().size(), 1200u);
    EXPECT_FALSE(cache->heldTiles().holds(tiles[1]));
    EXPECT_TRUE(cache->heldTiles().holds(tiles[1200]));

    // Full, the cache hands the least recently used tile's texture to the next
    // tile of its shape with the new pixels, unless something else holds it.
    // The use order is now tiles 3 to 1199, 1200, 0, 2; an ancestor's lookup
    // leaves it as it is.
    const std::string green = solidJpeg(2, 2, {20, 200, 20});
    const TileCoordinate fresh(11, 1201, 7), reusing(11, 1202, 7);
    writeFile(cache->diskCachePath(fresh), green);
    writeFile(cache->diskCachePath(reusing), green);
    // (12, 6, 14) halves to (11, 3, 7), tiles[3]; holding the returned pointer keeps that texture
    // from being handed on.
    const auto held = cache->fallbackTexture(TileCoordinate(12, 6, 14));  // tiles[3]'s
    // (12, 8, 14) halves to (11, 4, 7), tiles[4]; a weak_ptr does not hold the texture, so it can
    // be reused.
    const std::weak_ptr<platform::gpu::Texture> next = cache->fallbackTexture(TileCoordinate(12, 8, 14));  // tiles[4]'s
    ASSERT_NE(held, nullptr);
    ASSERT_FALSE(next.expired());

    cache->requestTile(fresh);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    EXPECT_EQ(cache->texture(tiles[3]), nullptr);
    const auto freshTexture = cache->texture(fresh);
    ASSERT_NE(freshTexture, nullptr);
    EXPECT_NE(freshTexture, held);
    // Green channel 60 shows the held texture kept tiles[3]'s pixels.
    EXPECT_NEAR(held->readPixels()[1], 60, 16);  // still tiles[3]'s grey

    cache->requestTile(reusing);
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    EXPECT_EQ(cache->texture(tiles[4]), nullptr);
    const auto reusedTexture = cache->texture(reusing);
    ASSERT_NE(reusedTexture, nullptr);
    EXPECT_EQ(reusedTexture, next.lock());
    EXPECT_NEAR(reusedTexture->readPixels()[1], 200, 16);
    EXPECT_EQ(cache->cacheCount(), 1200);
    EXPECT_EQ(cache->heldTiles().size(), 1200u);
    // Every tile came from disk, so the server saw no request.
    EXPECT_EQ(local.requests.load(), 0);
}

TEST_F(TileCacheTest, FallbackIsTheNearestAncestorInMemory) {
    auto cache = makeCache();
    cache->requestTile(TileCoordinate(1, 1, 1));
    ASSERT_TRUE(pumpUntil([&] { return cache->inflightCount() == 0; }));
    // (0, 0, 0) has no ancestor to fall back on.
    EXPECT_EQ(cache->fallbackTexture(TileCoordinate(0, 0, 0)), nullptr);
    // (3, 5, 6) halves to (2, 2, 3), then (1, 1, 1), which is in memory.
    const auto parentTexture = cache->fallbackTexture(TileCoordinate(3, 5, 6));
    EXPECT_NE(parentTexture, nullptr);
    EXPECT_EQ(parentTexture, cache->texture(TileCoordinate(1, 1, 1)));
    EXPECT_EQ(cache->fallbackTexture(TileCoordinate(3, 1, 1)), nullptr);  // ancestors (2,0,0), (1,0,0), (0,0,0)
}

TEST_F(TileCacheTest, ServiceWithoutAUsableAddressFailsTheTile) {
    TileCache::Settings s;
    // A base that cannot form a usable address makes the tile fail and enter its wait.
    s.serviceBase = "not a host";
    s.cacheDirectory = dir.path() / "tiles";
    s.completionQueue = &queue;
    TileCache cache(device, s);
    cache.requestTile(TileCoordinate(2, 1, 1));
    ASSERT_TRUE(pumpUntil([&] { return cache.inflightCount() == 0; }));
    EXPECT_EQ(cache.cacheCount(), 0);
    EXPECT_TRUE(cache.isWaitingAfterFailure(TileCoordinate(2, 1, 1)));
}

TEST(TileCacheAddresses, ServiceAndDiskOrderAndCacheFolder) {
    EXPECT_EQ(TileCache::tileAddress("https://tiles.example", TileCoordinate(5, 10, 12)),
              "https://tiles.example/ArcGIS/rest/services/World_Imagery/MapServer/tile/5/12/10");
    // A trailing slash on the base does not double the slash before the path.
    EXPECT_EQ(TileCache::tileAddress("https://tiles.example/", TileCoordinate(0, 0, 0)),
              "https://tiles.example/ArcGIS/rest/services/World_Imagery/MapServer/tile/0/0/0");

    // Keeps the original values so the environment can be restored at the end.
    auto saved = [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name)) return std::string(v);
        return std::nullopt;
    };
    const auto oldCache = saved("XDG_CACHE_HOME");
    const auto oldHome = saved("HOME");
    ::setenv("XDG_CACHE_HOME", "/var/tmp/xdg-cache", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(TileCache::defaultCacheDirectory(), std::filesystem::path("/var/tmp/xdg-cache/Zelto2026/tiles"));
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // ignored
    EXPECT_EQ(TileCache::defaultCacheDirectory(), std::filesystem::path("/home/someone/.cache/Zelto2026/tiles"));
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(TileCache::defaultCacheDirectory(), std::filesystem::path("/home/someone/.cache/Zelto2026/tiles"));
    // Restores both variables, or removes them if they were unset, so later tests see the original
    // environment.
    if (oldCache) ::setenv("XDG_CACHE_HOME", oldCache->c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1); else ::unsetenv("HOME");
}

TEST_F(TileCacheTest, CreationMakesTheCacheFolder) {
    auto cache = makeCache();
    // The constructor creates the cache folder before any tile is stored.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "tiles"));
    EXPECT_EQ(cache->cacheDirectory(), dir.path() / "tiles");
}

} // namespace
