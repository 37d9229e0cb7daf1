/*
 * Fetches a version manifest over HTTP, caches it with the time it was fetched, and decides
 * whether a newer build exists. One process-wide instance comes from shared(); configureShared can
 * change its service base only before that first call. fetchManifest reuses the cache within the
 * cooldown, and after a failed fetch it returns the last cached manifest. updateURL returns the
 * first valid web link, trying the download link first, then TestFlight, then the App Store.
 */
#include "ZeltoCore/UpdateChecker.hpp"

#include "Net/Http.hpp"

#include <chrono>

namespace zelto {

namespace {

std::mutex sharedMutex;
std::string sharedBase(UpdateChecker::defaultServiceBase);
bool sharedCreated = false;

} // namespace

UpdateChecker& UpdateChecker::shared() {
    // The lambda runs once and takes sharedMutex, so a configureShared call either finishes before
    // creation or sees sharedCreated and returns false.
    static UpdateChecker* instance = [] {
        std::lock_guard lock(sharedMutex);
        sharedCreated = true;
        return new UpdateChecker(sharedBase); // lives for the whole process
    }();
    return *instance;
}

bool UpdateChecker::configureShared(std::string serviceBase) {
    std::lock_guard lock(sharedMutex);
    if (sharedCreated) return false;
    sharedBase = std::move(serviceBase);
    return true;
}

UpdateChecker::UpdateChecker(std::string_view serviceBase, std::function<Date()> now)
    : manifestURL_(platform::net::joinURL(serviceBase, manifestPath)), now_(std::move(now)) {}

std::optional<VersionManifest> UpdateChecker::cachedManifest() const {
    std::lock_guard lock(mutex_);
    return cachedManifest_;
}

std::optional<Date> UpdateChecker::lastFetchTime() const {
    std::lock_guard lock(mutex_);
    return lastFetchTime_;
}

std::optional<VersionManifest> UpdateChecker::fetchManifest() {
    {
        std::lock_guard lock(mutex_);
        // A cached manifest still inside fetchCooldown_ is returned without a request.
        if (cachedManifest_ && lastFetchTime_ && !lastFetchTime_->isStale(now_(), fetchCooldown_))
            return cachedManifest_;
    }
    // The request runs without the lock: other calls are not held up by a slow server.
    std::optional<VersionManifest> fetched;
    try {
        platform::net::Request request;
        request.url = manifestURL_;
        request.timeout = std::chrono::seconds(10);
        const platform::net::Response response = platform::net::get(request);
        if (response.status == 200) fetched = VersionManifest::decode(response.body);
    } catch (const platform::net::NetError&) {
        // Transport failures answer from the previous manifest.
    }
    std::lock_guard lock(mutex_);
    // A failed fetch leaves lastFetchTime_ unchanged, so the next call tries the network again.
    if (!fetched) return cachedManifest_;
    cachedManifest_ = fetched;
    lastFetchTime_ = now_();
    return fetched;
}

std::optional<PlatformInfo> UpdateChecker::checkForUpdate(std::string_view platform, int64_t currentBuild,
                                                          std::optional<std::string_view> currentHash) {
    const auto manifest = fetchManifest();
    if (!manifest) return std::nullopt;
    const auto it = manifest->platforms.find(platform);
    if (it == manifest->platforms.end()) return std::nullopt;
    const PlatformInfo& record = it->second;
    if (currentHash && *currentHash == record.gitHash) return std::nullopt;
    // Widened so that builds near the integer limits cannot overflow.
    if (static_cast<__int128>(currentBuild) + 10 < static_cast<__int128>(record.currentBuild)) return record;
    return std::nullopt;
}

std::optional<std::string> UpdateChecker::updateURL(const PlatformInfo& info) {
    auto valid = [](const std::optional<std::string>& url) { return url && platform::net::isWebURL(*url); };
    if (valid(info.downloadURL)) return info.downloadURL;
    if (isTestFlightBuild() && valid(info.testflightURL)) return info.testflightURL;
    if (valid(info.appStoreURL)) return info.appStoreURL;
    return std::nullopt;
}

bool UpdateChecker::isTestFlightBuild() { return false; }

} // namespace zelto
