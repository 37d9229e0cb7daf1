#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes `bytes` as the file at `path`: into a new temporary file beside it,
// renamed over the name once whole. A reader never sees half a file, and a
// link or a file planted at the name is replaced, never followed or written
// through. The file gets `mode` less the process's mask; `durable`: on the
// disk before the rename.
// False (errno set) when it cannot be written; no temporary file is left
// behind then, nor when the process ends meanwhile (WholeFileWork).
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644, bool durable = false);

} // namespace platform
