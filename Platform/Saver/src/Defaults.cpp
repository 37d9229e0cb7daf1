/*
 * Keeps a saver's settings as one JSON object in a file, with registered values as fallbacks.
 * Reads look in the stored object first, then in the registered one. set and removeObject change
 * only memory and record the key. synchronize rereads the file, lays just those recorded keys over
 * it so keys written by others survive, and replaces the file whole. reload drops unsaved changes.
 * A damaged file reads as empty and is moved aside before the next write.
 */
#include "Saver/Defaults.hpp"
#include "Bundle/UserFolders.hpp"
#include "Bundle/MoveAside.hpp"
#include "Bundle/ReadFile.hpp"
#include "Bundle/WriteFile.hpp"
#include "Json/BoundedParse.hpp"
#include "Log/Log.hpp"
#include "Log/SaidOnce.hpp"

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace platform::saver {

namespace fs = std::filesystem;

std::optional<fs::path> Defaults::configDirectory() { return platform::userFolder(platform::UserFolder::config); }

std::unique_ptr<Defaults> Defaults::forModule(const std::string& identifier) {
    // The identifier becomes a file name: an empty one, a slash, "." or ".." would not name a file
    // inside the config folder.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
        return nullptr;
    auto dir = configDirectory();
    if (!dir) return nullptr;
    return atPath(*dir / (identifier + ".json"));
}

std::unique_ptr<Defaults> Defaults::standard() {
    auto dir = configDirectory();
    if (!dir) return nullptr;
    return atPath(*dir / "zelto-saver.json");
}

std::unique_ptr<Defaults> Defaults::atPath(fs::path file) {
    return std::unique_ptr<Defaults>(new Defaults(std::move(file)));
}

// The file is read once here; a missing file gives an empty object.
Defaults::Defaults(fs::path file) : path_(std::move(file)) { stored_ = readFile(path_); }

nlohmann::json Defaults::readFile(const fs::path& file, bool* unreadableFile) {
    // A damaged or foreign file reads as empty rather than stopping the saver;
    // only a missing one goes without a word, and an unreadable one says so once.
    const auto unreadable = [&](const char* reason) {
        // Each file is reported once a run, however often the settings are read.
        static platform::log::SaidOnce reported;
        if (reported.first(file.string()))
            platform::log::system("Settings: %s is not readable (%s), using defaults", file.c_str(), reason);
        if (unreadableFile != nullptr) *unreadableFile = true;
        return nlohmann::json::object();
    };
    // Starting at missing means a failed read counts as a missing file unless readFile reports
    // another error.
    platform::ReadFileError readError = platform::ReadFileError::missing;
    const auto text = platform::readFile(file, platform::settingsFileMaxBytes, &readError);
    if (!text) {
        if (readError == platform::ReadFileError::missing) return nlohmann::json::object();
        return unreadable(platform::describe(readError));
    }
    platform::JsonError jsonError = platform::JsonError::notJson;
    auto parsed = platform::parseJson(*text, platform::maxJsonDepth, &jsonError);
    // Text that is not JSON and JSON whose top level is not an object both read as an empty
    // object, reported once.
    if (parsed.is_discarded()) return unreadable(platform::describe(jsonError));
    if (!parsed.is_object()) return unreadable("not an object");
    return parsed;
}

bool Defaults::moveAside(const fs::path& file) {
    std::error_code ec;
    // A folder in the file's place is left alone; the write then fails.
    if (fs::is_directory(fs::symlink_status(file, ec))) return false;
    const auto aside = platform::moveAside(file, "unreadable", std::time(nullptr));
    if (!aside) return false;
    platform::log::system("Settings: moved %s aside to %s", file.c_str(), aside->c_str());
    return true;
}

void Defaults::registerDefaults(const nlohmann::json& values) {
    if (!values.is_object()) return;
    // Registering a key again replaces its earlier fallback.
    for (auto& [key, value] : values.items()) registered_[key] = value;
}

std::optional<nlohmann::json> Defaults::object(const std::string& key) const {
    // A stored value hides the registered one for the same key.
    if (auto it = stored_.find(key); it != stored_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return std::nullopt;
}

bool Defaults::hasStoredValue(const std::string& key) const { return stored_.contains(key); }

bool Defaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // A nonzero number counts as true (0.5 gives true, 0 false); strings and other types give
    // false.
    if (value->is_number()) return value->get<double>() != 0;
    return false;
}

double Defaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    // A value of another type reads as 0, the same as a missing key.
    if (!value || !value->is_number()) return 0;
    return value->get<double>();
}

float Defaults::floatForKey(const std::string& key) const {
    const double value = doubleForKey(key);
    // A number past the float range is no float (narrowing it is undefined).
    if (std::fabs(value) > std::numeric_limits<float>::max()) return 0;
    return static_cast<float>(value);
}

std::optional<std::string> Defaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<nlohmann::json>> Defaults::arrayForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value->get<std::vector<nlohmann::json>>();
}

void Defaults::set(const std::string& key, nlohmann::json value) {
    // Recording the key lets synchronize write this change and leave every other key in the file
    // as it finds it.
    stored_[key] = std::move(value);
    changed_.insert(key);
}

void Defaults::removeObject(const std::string& key) {
    // The removal is recorded too, so synchronize erases the key from the file even when another
    // writer has set it since.
    stored_.erase(key);
    changed_.insert(key);
}

void Defaults::reload() {
    stored_ = readFile(path_);
    // Changes not yet synchronized are lost.
    changed_.clear();
}

bool Defaults::synchronize() {
    bool unreadable = false;
    // Rereading picks up what other processes wrote since this object last read the file.
    auto merged = readFile(path_, &unreadable);
    // What could not be read is kept beside the new file, never replaced.
    if (unreadable && !moveAside(path_)) return false;
    for (const auto& key : changed_) {
        if (auto it = stored_.find(key); it != stored_.end())
            merged[key] = *it;
        else
            merged.erase(key);
    }
    std::error_code ec;
    // An error here is ignored; replaceFile then fails and the call returns false.
    fs::create_directories(path_.parent_path(), ec);
    // A reader never sees half a file, and a planted link is replaced, not
    // followed. Only the user reads the settings.
    if (!platform::replaceFile(path_, merged.dump(2) + "\n", 0600, true)) return false;
    // The stored values become the merged content, so keys written by others are now visible to
    // reads.
    stored_ = std::move(merged);
    changed_.clear();
    return true;
}

} // namespace platform::saver
