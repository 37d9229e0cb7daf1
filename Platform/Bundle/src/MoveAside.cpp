#include "Bundle/MoveAside.hpp"

#include "Bundle/WholeFileWork.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) || (ec && ec != std::errc::no_such_file_or_directory);
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) { return path.string() + std::string(suffix); }

} // namespace

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: look first.
    if (taken(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

fs::path asideName(const fs::path& file, std::string_view reason, std::time_t now, int attempt) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = file.string() + "." + std::string(reason) + "-" + stamp;
    if (attempt > 1) name += "." + std::to_string(attempt);
    return name;
}

std::optional<fs::path> moveAside(const fs::path& file, std::string_view reason, std::time_t now,
                                  std::span<const std::string_view> companions) {
    // The moves end whole even when the process is told to end meanwhile.
    const WholeFileWork whole;
    for (int attempt = 1; attempt <= asideAttempts; ++attempt) {
        const fs::path target = asideName(file, reason, now, attempt);
        bool free = !taken(target);
        for (const auto suffix : companions) free = free && !taken(withSuffix(target, suffix));
        if (!free) continue;
        // The companions go first: a journal that another program makes for
        // a new file at the old name, between the moves, must never be taken
        // for the kept file's own (it would be rolled into it when that is
        // opened). A move that fails puts back those already made, so the
        // file and its companions stay together wherever they end.
        std::vector<std::pair<fs::path, fs::path>> moved;
        const auto moveBack = [&] {
            const int error = errno;
            for (const auto& [from, to] : moved) renameWithoutReplacing(to, from);
            errno = error;
        };
        bool ok = true;
        for (const auto suffix : companions) {
            const fs::path companion = withSuffix(file, suffix);
            if (!taken(companion)) continue;
            const fs::path aside = withSuffix(target, suffix);
            ok = renameWithoutReplacing(companion, aside);
            if (!ok) break;
            moved.emplace_back(companion, aside);
        }
        if (ok && renameWithoutReplacing(file, target)) return target;
        moveBack();
        // Another program took the chosen name since it was looked at: the next one is tried.
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace platform
