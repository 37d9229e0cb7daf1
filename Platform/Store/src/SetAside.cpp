#include "Store/SetAside.hpp"

#include "Store/StoreError.hpp"

#include "Bundle/MoveAside.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
    for (int attempt = 1; attempt <= platform::asideAttempts; ++attempt) {
        const fs::path candidate = platform::asideName(file, reason, now, attempt);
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
    // Another program may take the chosen name between the choice and the
    // move: the next free one is tried then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto target = freeName(file, reason, now);
        if (!target) break;
        // The companions go first: a journal that another program makes for
        // a new file at the old name, between the moves, must never be taken
        // for the kept file's own (it would be rolled into it when that is
        // opened).
        std::vector<std::pair<fs::path, fs::path>> moved;
        const auto moveBack = [&] {
            for (const auto& [from, to] : moved) platform::renameWithoutReplacing(to, from);
        };
        bool nameTaken = false;
        for (const char* suffix : companionSuffixes) {
            const fs::path companion = file.string() + suffix;
            if (!taken(companion)) continue;
            const fs::path aside = target->string() + suffix;
            if (!platform::renameWithoutReplacing(companion, aside)) {
                const int error = errno;
                moveBack();
                nameTaken = error == EEXIST;
                if (nameTaken) break;
                errno = error;
                cannotMove(companion, aside);
            }
            moved.emplace_back(companion, aside);
        }
        if (nameTaken) continue;
        if (platform::renameWithoutReplacing(file, *target)) return *target;
        // The file stays: so do its companions, beside it.
        const int error = errno;
        moveBack();
        if (error != EEXIST) {
            errno = error;
            cannotMove(file, *target);
        }
    }
    throw StoreError(StoreError::Kind::database, "cannot move " + file.string() + " aside: no free name");
}

} // namespace platform::store
