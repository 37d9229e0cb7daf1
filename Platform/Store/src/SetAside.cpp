#include "Store/SetAside.hpp"

#include "Store/StoreError.hpp"

#include "Bundle/MoveAside.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform::store {
namespace {

constexpr std::array<const char*, 3> companionSuffixes{"-wal", "-shm", "-journal"};

} // namespace

std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason, std::time_t now) {
    const auto moved = platform::moveAside(file, reason, now);
    if (!moved)
        throw StoreError(StoreError::Kind::database, "cannot move " + file.string() + " aside: " + std::strerror(errno));
    for (const char* suffix : companionSuffixes) {
        const std::filesystem::path companion = file.string() + suffix;
        std::error_code ec;
        if (!std::filesystem::exists(companion, ec)) continue;
        const std::filesystem::path target = moved->string() + suffix;
        if (!platform::renameWithoutReplacing(companion, target))
            throw StoreError(StoreError::Kind::database,
                             "cannot move " + companion.string() + " to " + target.string() + ": " + std::strerror(errno));
    }
    return *moved;
}

} // namespace platform::store
