/*
 * Moves a database file aside with whichever of its -wal, -shm and -journal companions
 * platform::moveAside handles, under a name it forms from the reason and time. A failure becomes a
 * database StoreError that carries the errno text.
 */
#include "Store/SetAside.hpp"

#include "Store/StoreError.hpp"

#include "Bundle/MoveAside.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform::store {

namespace {
constexpr std::array<std::string_view, 3> companionSuffixes{"-wal", "-shm", "-journal"};
}

// Returns the file's new path.
std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason, std::time_t now) {
    const auto moved = platform::moveAside(file, reason, now, companionSuffixes);
    if (!moved)
        throw StoreError(StoreError::Kind::database, "cannot move " + file.string() + " aside: " + std::strerror(errno));
    return *moved;
}

} // namespace platform::store
