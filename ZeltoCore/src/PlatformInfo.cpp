/*
 * Decodes and encodes a version manifest: a schema number plus a map from platform key to that
 * platform's release record. Decoding goes through StrictJson::decodeText, with platformFromJSON
 * reading each record. The first four fields are required, and the link, notes and minimum OS
 * fields are optional. encode writes the same structure back and leaves out optional fields that
 * are empty, so decoding its output gives the same manifest.
 */
#include "ZeltoCore/PlatformInfo.hpp"

#include "ZeltoCore/StrictJson.hpp"

namespace zelto {

namespace {

using json = nlohmann::json;
using StrictJson::Reader;

PlatformInfo platformFromJSON(Reader& r, const json& v) {
    const json& o = r.object(v);
    PlatformInfo p;
    p.currentVersion = r.text(o, "currentVersion");
    p.currentBuild = r.integer(o, "currentBuild");
    p.gitHash = r.text(o, "gitHash");
    p.releaseDate = r.text(o, "releaseDate");
    // Optional fields may be absent without making the reader fail.
    p.minimumOS = r.optionalText(o, "minimumOS");
    p.downloadURL = r.optionalText(o, "downloadURL");
    p.testflightURL = r.optionalText(o, "testflightURL");
    p.appStoreURL = r.optionalText(o, "appStoreURL");
    p.releaseNotes = r.optionalText(o, "releaseNotes");
    return p;
}

VersionManifest manifestFromJSON(Reader& r, const json& root) {
    VersionManifest m;
    m.schemaVersion = r.integer(root, "schemaVersion");
    // Every value under platforms is read with the same reader, so one bad record fails the whole
    // manifest.
    for (const auto& [key, value] : r.object(r.member(root, "platforms")).items())
        m.platforms.emplace(key, platformFromJSON(r, value));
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
        // Adds a key only when the field holds a value, so absent fields are omitted rather than
        // written as null.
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
    // dump with no indent yields compact single-line JSON.
    return json{{"schemaVersion", schemaVersion}, {"platforms", std::move(platformsJSON)}}.dump();
}

} // namespace zelto
