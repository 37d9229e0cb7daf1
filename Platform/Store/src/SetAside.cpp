#include "Store/SetAside.hpp"

#include "Store/StoreError.hpp"

#include "Bundle/MoveAside.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace platform::store {
namespace {

constexpr std::array<const char*, 3> companionSuffixes{"-wal", "-shm", "-journal"};

namespace fs = std::filesystem;

bool taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) || (ec && ec != std::errc::no_such_file_or_directory);
}

// A new name for the file whose own name and companions' names are all free.
std::optional<fs::path> freeName(const fs::path& file, std::string_view reason, std::time_t now) {
    const std::string base = platform::asideName(file, reason, now).string();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const fs::path candidate = attempt == 1 ? base : base + "." + std::to_string(attempt);
        bool free = !taken(candidate);
        for (const char* suffix : companionSuffixes) free = free && !taken(candidate.string() + suffix);
        if (free) return candidate;
    }
    return std::nullopt;
}

[[noreturn]] void cannotMove(const fs::path& from, const fs::path& to) {
    throw StoreError(StoreError::Kind::database,
                     "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
}

} // namespace

std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason, std::time_t now) {
    const auto target = freeName(file, reason, now);
    if (!target) throw StoreError(StoreError::Kind::database, "cannot move " + file.string() + " aside: no free name");
    // The companions go first: a journal that another program makes for a
    // new file at the old name, between the moves, must never be taken for
    // the kept file's own (it would be rolled into it when that is opened).
    for (const char* suffix : companionSuffixes) {
        const fs::path companion = file.string() + suffix;
        if (!taken(companion)) continue;
        const fs::path moved = target->string() + suffix;
        if (!platform::renameWithoutReplacing(companion, moved)) cannotMove(companion, moved);
    }
    if (!platform::renameWithoutReplacing(file, *target)) cannotMove(file, *target);
    return *target;
}

} // namespace platform::store
