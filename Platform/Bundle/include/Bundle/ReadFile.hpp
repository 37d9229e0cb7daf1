#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Caps on what one read may hold. Settings files are a few hundred bytes;
// the largest shipped resource is under 10 MiB.
inline constexpr std::size_t settingsFileMaxBytes = std::size_t{1} << 20;
inline constexpr std::size_t resourceFileMaxBytes = std::size_t{64} << 20;

// Why a read gave nothing.
enum class ReadFileError {
    missing,        // no entry at the path
    notRegularFile, // a folder, a pipe, a device, a socket (also through a link)
    tooLarge,       // more bytes than the cap
    unreadable,     // no permission, an I/O error
};

// A short phrase for a log line: "not a regular file".
const char* describe(ReadFileError error);

// Whether a symbolic link at the path itself is followed.
enum class Links {
    follow,
    // A link counts as not a regular file: for files that the program wrote
    // itself, where a link can only have been planted.
    refuse,
};

// The whole file, or nothing when it cannot be opened or read. Only regular
// files are read (a link to one is followed unless refused); a pipe or a
// device is never opened for long, so a read never blocks and never runs
// without end. A file larger than maxBytes gives nothing. Never throws for
// the file's sake; the reason lands in `error` when given.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = resourceFileMaxBytes,
                                    ReadFileError* error = nullptr, Links links = Links::follow);

} // namespace platform
