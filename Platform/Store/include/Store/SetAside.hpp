#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

namespace platform::store {

// Moves a database file the program cannot use out of its way, next to
// itself, as "<name>.<reason>-<yyyyMMdd>T<HHmmss>Z" (UTC), with its
// companions (the write-ahead log "-wal", its index "-shm", a rollback
// journal "-journal") under the new name plus their suffix, so the moved
// file opens as it was and a new file at the old name inherits none of
// them. Nothing is ever replaced: a name already taken gets ".2", ".3", ...
// Returns the file's new path. Throws StoreError (database) when the file
// cannot be moved.
std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason, std::time_t now);

} // namespace platform::store
