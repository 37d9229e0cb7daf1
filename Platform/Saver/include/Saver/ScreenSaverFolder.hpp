#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The user's screen-saver folder and the bundles in it: folders NAME.saver
// holding the program, its resources and an Info.json that names the
// bundle identifier.
namespace platform::saver::folder {

// ${XDG_DATA_HOME:-~/.local/share}/screensavers; none without a home folder.
std::optional<std::filesystem::path> screenSaverFolder();

// The names of the folder's entries, not recursive, in listing order; none
// when the folder cannot be listed.
std::optional<std::vector<std::string>> entryNames(const std::filesystem::path& folder);

// The identifier ("CFBundleIdentifier") in <bundle>/Info.json; none when
// the entry is not a real folder (a symbolic link counts as none), has no
// readable Info.json or names no identifier.
std::optional<std::string> bundleIdentifier(const std::filesystem::path& bundle);

// The last component of the folder that holds the running program: the
// running bundle's own folder name.
std::string runningBundleFolderName();

// Whether a name is a bundle's folder name ("NAME.saver").
bool isBundleName(const std::string& name);

// Whether any of `paths` is the bundle or lies inside it, as written or once
// symbolic links are resolved.
bool holdsAnyOf(const std::filesystem::path& bundle, const std::vector<std::filesystem::path>& paths);

// Deletes the entry and everything under it. A symbolic link, here or
// anywhere below, is removed itself and never followed. True when the
// entry is gone afterwards.
bool removeWithoutFollowingLinks(const std::filesystem::path& entry);

} // namespace platform::saver::folder
