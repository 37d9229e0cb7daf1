#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// One platform's record in the version manifest.
struct PlatformInfo {
    std::string currentVersion;
    int64_t currentBuild = 0;
    std::string gitHash;
    std::string releaseDate; // as published, not parsed
    std::optional<std::string> minimumOS;
    std::optional<std::string> downloadURL;
    std::optional<std::string> testflightURL;
    std::optional<std::string> appStoreURL;
    std::optional<std::string> releaseNotes;

    bool operator==(const PlatformInfo&) const = default;
};

// The product's version manifest: one record per platform key ("screensaver", ...).
struct VersionManifest {
    int64_t schemaVersion = 0;
    std::map<std::string, PlatformInfo, std::less<>> platforms;

    bool operator==(const VersionManifest&) const = default;

    // Strict: a missing required key or a value of the wrong type gives nothing;
    // optional keys may be absent or null.
    static std::optional<VersionManifest> decode(std::string_view json);
    // The same keys; absent optional fields are left out.
    std::string encode() const;
};

} // namespace zelto
