#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/PlatformInfo.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// Asks the product's version manifest whether a clearly newer build exists.
// The manifest is reused for an hour after a successful fetch (not when the
// clock has since been set back further than Date::clockSlack); every failure
// (network, status, JSON) is swallowed and answers from the previous manifest.
// Safe to call from many threads; a call made while another one is fetching
// may fetch as well, and the later successful fetch fills the cache.
class UpdateChecker {
public:
    static constexpr std::string_view defaultServiceBase = "https://zelto.quillfen.net";
    static constexpr std::string_view manifestPath = "/api/version-manifest.json";

    // The process-wide checker, created on first use with the configured base.
    static UpdateChecker& shared();
    // Sets the web service (scheme and host) the shared checker will use;
    // false once the shared checker exists, since its address is fixed then.
    static bool configureShared(std::string serviceBase);

    // serviceBase: scheme and host of the product's web service (a setting).
    explicit UpdateChecker(std::string_view serviceBase = defaultServiceBase,
                           std::function<Date()> now = [] { return Date::now(); });

    // The record of `platform` when its build exceeds currentBuild by more
    // than 10 and its hash differs from currentHash (when one is given).
    std::optional<PlatformInfo> checkForUpdate(std::string_view platform, int64_t currentBuild,
                                               std::optional<std::string_view> currentHash);

    // The address to offer for a record: download, then (store test builds)
    // TestFlight, then App Store; each only when it is a valid web address.
    static std::optional<std::string> updateURL(const PlatformInfo& info);
    // Whether this is a store test build; never on this platform (no store receipt).
    static bool isTestFlightBuild();

    const std::string& manifestURL() const { return manifestURL_; }
    double fetchCooldown() const { return fetchCooldown_; }
    std::optional<VersionManifest> cachedManifest() const;
    std::optional<Date> lastFetchTime() const;

private:
    std::optional<VersionManifest> fetchManifest();

    const std::string manifestURL_;
    const std::function<Date()> now_;
    const double fetchCooldown_ = 3600;

    mutable std::mutex mutex_;
    std::optional<VersionManifest> cachedManifest_;
    std::optional<Date> lastFetchTime_;
};

} // namespace zelto
