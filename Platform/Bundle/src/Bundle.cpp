/*
 * Finds a module's resource folder and the files in it, checking a process-wide table of folder
 * overrides first. The table is a function-local map behind its own mutex, so an override set on
 * one thread applies to bundles made afterward on any thread. ScopedBundleOverride saves the
 * module's entry before setting its own and puts it back on destruction, so nested scopes restore
 * correctly only when they end in reverse order.
 */
#include "Bundle/Bundle.hpp"

#include <map>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex& overridesMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::filesystem::path, std::less<>>& overrides() {
    static std::map<std::string, std::filesystem::path, std::less<>> m;
    return m;
}

std::optional<std::filesystem::path> currentOverride(std::string_view module) {
    std::lock_guard lock(overridesMutex());
    auto it = overrides().find(module);
    if (it == overrides().end()) return std::nullopt;
    return it->second;
}

} // namespace

// When /proc/self/exe cannot be read, the working folder stands in, or an empty path if that fails
// too.
std::filesystem::path Bundle::executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

Bundle Bundle::forModule(std::string_view module) {
    if (auto o = currentOverride(module)) return Bundle(*o);
    std::error_code ec;
    auto beside = executableDirectory() / "Resources" / std::string(module);
    if (std::filesystem::is_directory(beside, ec)) return Bundle(beside);
#ifdef ZELTO_BUILD_RESOURCES_DIR
    // Programs built outside bin/ (none today) still find the build tree's folders.
    auto built = std::filesystem::path(ZELTO_BUILD_RESOURCES_DIR) / std::string(module);
    if (std::filesystem::is_directory(built, ec)) return Bundle(built);
#endif
    // The folder beside the program is kept even when it does not exist, so url simply finds
    // nothing.
    return Bundle(beside);
}

// For example, "thing" with "json" gives directory_/"thing.json". A link to a regular file counts,
// and any error counts as absent.
std::optional<std::filesystem::path> Bundle::url(std::string_view name, std::string_view ext) const {
    std::string file(name);
    if (!ext.empty()) {
        file += '.';
        file += ext;
    }
    auto path = directory_ / file;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

void Bundle::setOverride(std::string_view module, const std::filesystem::path& directory) {
    std::lock_guard lock(overridesMutex());
    if (directory.empty())
        overrides().erase(std::string(module));
    else
        overrides()[std::string(module)] = directory;
}

// previous_ is empty when no override existed, so the destructor's empty path removes the entry.
ScopedBundleOverride::ScopedBundleOverride(std::string module, const std::filesystem::path& directory)
    : module_(std::move(module)), previous_(currentOverride(module_)) {
    Bundle::setOverride(module_, directory);
}

ScopedBundleOverride::~ScopedBundleOverride() {
    Bundle::setOverride(module_, previous_.value_or(std::filesystem::path{}));
}

} // namespace platform
