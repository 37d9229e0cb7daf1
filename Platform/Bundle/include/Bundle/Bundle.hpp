#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A module's resource folder: Resources/<module>/ beside the running program
// (the installed bundle and the build tree share this layout). A missing
// folder behaves like a folder without the file.
class Bundle {
public:
    static Bundle forModule(std::string_view module);

    // Path of "<name>.<ext>" (or "<name>" when ext is empty) if the file exists.
    std::optional<std::filesystem::path> url(std::string_view name, std::string_view ext = {}) const;

    // The folder this bundle reads from (it may not exist).
    const std::filesystem::path& directory() const { return directory_; }

    // Points a module at another folder, in-process; an empty path removes the override.
    static void setOverride(std::string_view module, const std::filesystem::path& directory);

    // The folder holding the running program.
    static std::filesystem::path executableDirectory();

private:
    explicit Bundle(std::filesystem::path directory) : directory_(std::move(directory)) {}
    std::filesystem::path directory_;
};

// Restores a module's previous folder when it leaves scope (for tests).
class ScopedBundleOverride {
public:
    ScopedBundleOverride(std::string module, const std::filesystem::path& directory);
    ~ScopedBundleOverride();
    ScopedBundleOverride(const ScopedBundleOverride&) = delete;
    ScopedBundleOverride& operator=(const ScopedBundleOverride&) = delete;

private:
    std::string module_;
    std::optional<std::filesystem::path> previous_;
};

} // namespace platform
