#include "Bundle/MoveAside.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>

namespace platform {

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: look first.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::filesystem::path asideName(const std::filesystem::path& file, std::string_view reason, std::time_t now,
                                int attempt) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = file.string() + "." + std::string(reason) + "-" + stamp;
    if (attempt > 1) name += "." + std::to_string(attempt);
    return name;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string_view reason,
                                               std::time_t now) {
    for (int attempt = 1; attempt <= asideAttempts; ++attempt) {
        const auto moved = asideName(file, reason, now, attempt);
        if (renameWithoutReplacing(file, moved)) return moved;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace platform
