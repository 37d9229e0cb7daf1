#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The xscreensaver daemon's own settings file, as far as the saver must
// respect it: the program files its "programs:" list starts.
namespace platform::saver::xscreensaver {

// ~/.xscreensaver; none without a home folder.
std::optional<std::filesystem::path> settingsFile();

// The files the "programs:" entry of a settings text names, read as the
// daemon reads it: one entry per line of the value ("\n"), each an optional
// "-", visual ("GL:") and quoted display name, then a command in sh syntax.
// Every word of the command counts (quotes, backslash escapes, a leading "~"
// and $HOME expanded against `home`): an absolute path, or a bare name that
// is a file in one of the ":"-separated folders of `searchPath`. Empty when
// the text has no such entry.
std::vector<std::filesystem::path> programPaths(std::string_view text, const std::filesystem::path& home,
                                                std::string_view searchPath);

// The program files the user's settings file names, with $PATH for bare
// command names; empty when there is no such file. None when the file is
// there but cannot be read whole (too large, not a regular file, no
// permission): then no program may be taken as unused; `why` says why.
std::optional<std::vector<std::filesystem::path>> userProgramPaths(
    const std::optional<std::filesystem::path>& file = settingsFile(), std::string* why = nullptr);

} // namespace platform::saver::xscreensaver
