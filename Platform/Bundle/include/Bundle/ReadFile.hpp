#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The whole file, or nothing when it cannot be opened or read (a folder in
// the file's place, an I/O error). Never throws for the file's sake.
std::optional<std::string> readFile(const std::filesystem::path& path);

} // namespace platform
