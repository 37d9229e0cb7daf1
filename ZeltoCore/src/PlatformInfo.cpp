#include "ZeltoCore/PlatformInfo.hpp"

#include "StrictJson.hpp"

namespace zelto {

namespace {

using json = nlohmann::json;
using namespace StrictJson;

PlatformInfo platformFromJSON(const json& v) {
    if (!v.is_object()) throw Unreadable{};
    PlatformInfo p;
    p.currentVersion = text(v, "currentVersion");
    p.currentBuild = integer(v, "currentBuild");
    p.gitHash = text(v, "gitHash");
    p.releaseDate = text(v, "releaseDate");
    p.minimumOS = optionalText(v, "minimumOS");
    p.downloadURL = optionalText(v, "downloadURL");
    p.testflightURL = optionalText(v, "testflightURL");
    p.appStoreURL = optionalText(v, "appStoreURL");
    p.releaseNotes = optionalText(v, "releaseNotes");
    return p;
}

VersionManifest manifestFromJSON(const json& root) {
    VersionManifest m;
    m.schemaVersion = integer(root, "schemaVersion");
    const json& platforms = member(root, "platforms");
    if (!platforms.is_object()) throw Unreadable{};
    for (const auto& [key, value] : platforms.items()) m.platforms.emplace(key, platformFromJSON(value));
    return m;
}

} // namespace

std::optional<VersionManifest> VersionManifest::decode(std::string_view text) {
    return StrictJson::decodeText<VersionManifest>(text, manifestFromJSON);
}

std::string VersionManifest::encode() const {
    json platformsJSON = json::object();
    for (const auto& [key, p] : platforms) {
        json record = {{"currentVersion", p.currentVersion},
                       {"currentBuild", p.currentBuild},
                       {"gitHash", p.gitHash},
                       {"releaseDate", p.releaseDate}};
        auto optional = [&record](const char* k, const std::optional<std::string>& v) {
            if (v) record[k] = *v;
        };
        optional("minimumOS", p.minimumOS);
        optional("downloadURL", p.downloadURL);
        optional("testflightURL", p.testflightURL);
        optional("appStoreURL", p.appStoreURL);
        optional("releaseNotes", p.releaseNotes);
        platformsJSON[key] = std::move(record);
    }
    return json{{"schemaVersion", schemaVersion}, {"platforms", std::move(platformsJSON)}}.dump();
}

} // namespace zelto
