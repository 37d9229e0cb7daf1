/*
 * Finds the user's screensavers folder under the data folder, lists its entries, reads a bundle's
 * identifier from its Info.json, tests whether a bundle holds any of a set of paths, and removes
 * entries. Every filesystem call takes an error_code, so each query reports failure as an empty
 * optional or false instead of throwing. holdsAnyOf compares paths both as written and after
 * resolving links, so a path that reaches into the bundle through a link also counts.
 */
#include "Saver/ScreenSaverFolder.hpp"
#include "Bundle/UserFolders.hpp"
#include "Bundle/ReadFile.hpp"
#include "Json/BoundedParse.hpp"

#include "Bundle/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace platform::saver::folder {

namespace fs = std::filesystem;

std::optional<fs::path> screenSaverFolder() {
    const auto data = platform::userFolder(platform::UserFolder::data);
    if (!data) return std::nullopt;
    return *data / "screensavers";
}

std::optional<std::vector<std::string>> entryNames(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    // An error while advancing makes the whole listing fail rather than returning a partial list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::optional<std::string> bundleIdentifier(const fs::path& bundle) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link that points at a directory is not taken as
    // a bundle.
    const auto status = fs::symlink_status(bundle, ec);
    if (ec || !fs::is_directory(status)) return std::nullopt;
    const auto text = platform::readFile(bundle / "Info.json", platform::settingsFileMaxBytes);
    if (!text) return std::nullopt;
    const auto info = platform::parseJson(*text);
    if (!info.is_object()) return std::nullopt;
    const auto it = info.find("CFBundleIdentifier");
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string runningBundleFolderName() { return platform::Bundle::executableDirectory().filename().string(); }

// The size test needs at least one character before the suffix: "a.saver" (7 characters) is a
// bundle name, a bare ".saver" is not.
bool isBundleName(const std::string& name) { return name.size() > 6 && name.ends_with(".saver"); }

namespace {

// Compares component by component, so "/a/b/c" is inside "/a/b" but "/a/bc" is not, because "bc"
// differs from "b"; a path equal to the folder also counts as inside.
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing "/"
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

} // namespace

bool holdsAnyOf(const fs::path& bundle, const std::vector<fs::path>& paths) {
    std::error_code ec;
    const auto resolvedBundle = fs::weakly_canonical(bundle, ec);
    for (const auto& path : paths) {
        if (inside(path.lexically_normal(), bundle.lexically_normal())) return true;
        // If the bundle itself could not be resolved, only the lexical test above applies.
        if (ec) continue;
        std::error_code pathError;
        const auto resolved = fs::weakly_canonical(path, pathError);
        if (!pathError && inside(resolved, resolvedBundle)) return true;
    }
    return false;
}

bool removeWithoutFollowingLinks(const fs::path& entry) {
    std::error_code ec;
    // remove_all unlinks symbolic links instead of descending into them.
    fs::remove_all(entry, ec);
    if (ec) return false;
    // Success is judged by the entry being gone afterwards, not only by remove_all reporting no
    // error.
    const auto after = fs::symlink_status(entry, ec);
    return after.type() == fs::file_type::not_found;
}

} // namespace platform::saver::folder
