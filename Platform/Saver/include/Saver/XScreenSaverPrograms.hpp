#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The xscreensaver daemon's own settings file, as far as the saver must
// respect it: the program files its "programs:" list starts.
namespace platform::saver::xscreensaver {

// ~/.xscreensaver; none without a home folder.
std::optional<std::filesystem::path> settingsFile();

// The files the "programs:" entry of a settings text names: each word that
// is an absolute path or starts with "~/" or "$HOME/" (expanded against
// `home`), and each bare word that names a file in one of the ":"-separated
// folders of `searchPath`. Quoted display names are not words. Empty when
// the text has no such entry.
std::vector<std::filesystem::path> programPaths(std::string_view text, const std::filesystem::path& home,
                                                std::string_view searchPath);

// The program files the user's settings file names, with $PATH for bare
// command names; empty when there is no such file.
std::vector<std::filesystem::path> userProgramPaths(const std::optional<std::filesystem::path>& file = settingsFile());

} // namespace platform::saver::xscreensaver
