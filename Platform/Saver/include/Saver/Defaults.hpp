#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::saver {

// A settings store backed by one JSON object file. Registered defaults live
// in memory only; values set here are written by synchronize(), which reads
// the file again, lays this process's changed keys over it and replaces it
// atomically, so a running saver and the settings window can both write it.
// Not thread-safe: one owner, one thread.
class Defaults {
public:
    // The screen-saver defaults of a bundle identifier:
    // $XDG_CONFIG_HOME (default ~/.config)/<identifier>.json. Null when the
    // identifier is empty or holds a path separator, or no config folder is known.
    static std::unique_ptr<Defaults> forModule(const std::string& identifier);
    // The standard user defaults of the host program:
    // $XDG_CONFIG_HOME/zelto-saver.json. Null when no config folder is known.
    static std::unique_ptr<Defaults> standard();
    // A store on the given file (tests, tools).
    static std::unique_ptr<Defaults> atPath(std::filesystem::path file);

    // The folder the stores live in: $XDG_CONFIG_HOME, else $HOME/.config.
    static std::optional<std::filesystem::path> configDirectory();

    const std::filesystem::path& path() const { return path_; }

    // Values that reads fall back to; never written.
    void registerDefaults(const nlohmann::json& values);

    // The stored value, else the registered default, else none.
    std::optional<nlohmann::json> object(const std::string& key) const;
    // True when the file (or this process) holds a value for the key;
    // registered defaults do not count.
    bool hasStoredValue(const std::string& key) const;

    // Typed reads: the default of the type when the value is absent or of
    // another type; a number past the float range is not a float.
    bool boolForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // None unless the value is an array; elements are returned as they are.
    std::optional<std::vector<nlohmann::json>> arrayForKey(const std::string& key) const;

    void set(const std::string& key, nlohmann::json value);
    void removeObject(const std::string& key);

    // Writes this process's changes (see the class note). A file in place
    // that cannot be read is moved aside first, never replaced. False when the
    // file cannot be written; the in-memory values stay either way.
    bool synchronize();
    // Drops unsaved changes and reads the file again.
    void reload();

private:
    explicit Defaults(std::filesystem::path file);
    // The stored object; an empty one when the file is missing or unreadable
    // (then logged, and noted in `unreadable`).
    static nlohmann::json readFile(const std::filesystem::path& file, bool* unreadable = nullptr);
    // Renames an unreadable file to "<name>.unreadable-<UTC stamp>" beside it.
    static bool moveAside(const std::filesystem::path& file);

    std::filesystem::path path_;
    nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    std::set<std::string> changed_;
};

} // namespace platform::saver
