#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The user's base folders, as the XDG rules place them.
enum class UserFolder { data, config, cache };

// $XDG_DATA_HOME, $XDG_CONFIG_HOME or $XDG_CACHE_HOME when absolute (relative
// values are ignored, as the rules say), else ~/.local/share, ~/.config or
// ~/.cache under an absolute $HOME or the account's home folder; nothing
// when no absolute home is known.
std::optional<std::filesystem::path> userFolder(UserFolder folder);

// An absolute $HOME, else the account's home folder; nothing when no
// absolute home is known.
std::optional<std::filesystem::path> homeFolder();

} // namespace platform
