/*
 * Finds the user's home and XDG base folders from the environment, falling back to the password
 * database, and accepts only absolute paths.
 */
#include "Bundle/UserFolders.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

std::optional<fs::path> userFolder(UserFolder folder) {
    // Data is the default. Config and cache swap both the variable and the folder under home:
    // cache with HOME=/home/u and a relative XDG_CACHE_HOME gives /home/u/.cache.
    const char* variable = "XDG_DATA_HOME";
    fs::path underHome = fs::path(".local") / "share";
    if (folder == UserFolder::config) {
        variable = "XDG_CONFIG_HOME";
        underHome = ".config";
    } else if (folder == UserFolder::cache) {
        variable = "XDG_CACHE_HOME";
        underHome = ".cache";
    }
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/') return fs::path(xdg);
    if (auto home = homeFolder()) return *home / underHome;
    return std::nullopt;
}

std::optional<fs::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

} // namespace platform
