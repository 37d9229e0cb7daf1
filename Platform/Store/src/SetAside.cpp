#include "Store/SetAside.hpp"

#include "Store/StoreError.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>

namespace platform::store {
namespace {

constexpr std::array<const char*, 3> companionSuffixes{"-wal", "-shm", "-journal"};

// Renames without replacing: false when `to` exists, an error otherwise.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: look first.
        std::error_code ec;
        if (std::filesystem::exists(to, ec) || ec) return false;
        if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    }
    throw StoreError(StoreError::Kind::database,
                     "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
}

std::string utcStamp(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason, std::time_t now) {
    const std::string base = file.string() + "." + std::string(reason) + "-" + utcStamp(now);
    std::filesystem::path moved = base;
    for (int attempt = 2; !moveWithoutReplacing(file, moved); ++attempt) {
        if (attempt > 1000) throw StoreError(StoreError::Kind::database, "no free name to move " + file.string() + " to");
        moved = base + "." + std::to_string(attempt);
    }
    for (const char* suffix : companionSuffixes) {
        const std::filesystem::path companion = file.string() + suffix;
        std::error_code ec;
        if (!std::filesystem::exists(companion, ec)) continue;
        const std::filesystem::path target = moved.string() + suffix;
        if (!moveWithoutReplacing(companion, target))
            throw StoreError(StoreError::Kind::database, "cannot move " + companion.string() + ": " + target.string() + " exists");
    }
    return moved;
}

} // namespace platform::store
