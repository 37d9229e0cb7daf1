#pragma once

#include <filesystem>
#include <string_view>

// The file an outside tool waits for. Never follows a symbolic link: the old
// entry is unlinked, and the new one is written to a fresh file beside it and
// renamed over the path.
namespace zelto::ReadyMarker {

// False when the entry exists and cannot be removed.
bool remove(const std::filesystem::path& path);
// False when the file could not be written in full.
bool write(const std::filesystem::path& path, std::string_view content);

} // namespace zelto::ReadyMarker
