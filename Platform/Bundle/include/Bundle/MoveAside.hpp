#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// Renames `from` to `to` unless `to` exists. False with errno EEXIST when it
// does, false with the rename's errno when the rename fails.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The names moveAside tries, in order: attempt 1 is
// "<name>.<reason>-<yyyyMMdd>T<HHmmss>Z" (UTC), attempt n > 1 adds ".n".
inline constexpr int asideAttempts = 1000;
std::filesystem::path asideName(const std::filesystem::path& file, std::string_view reason, std::time_t now,
                                int attempt = 1);

// Moves a file the program cannot use out of its way, next to itself, as
// "<name>.<reason>-<yyyyMMdd>T<HHmmss>Z" (UTC), with those of its
// `companions` (name suffixes, such as a database's "-wal") that exist under
// the new name plus their suffix; a name already taken, for the file or for
// any companion, gets ".2", ".3", ... The file and its companions move
// together or not at all, also when the process is told to end meanwhile
// (WholeFileWork). Nothing is ever replaced or deleted. The new path, or
// nothing (errno set) when the file cannot be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string_view reason,
                                               std::time_t now, std::span<const std::string_view> companions = {});

} // namespace platform
