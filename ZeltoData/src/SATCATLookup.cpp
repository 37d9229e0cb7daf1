/*
 * Loads a bundled catalogue snapshot keyed by NORAD number, plus four tables that turn stored
 * codes into readable text, and answers per-satellite detail queries from them. SATCATFile::decode
 * and SATCATLookupTables::decode turn JSON text into plain structures through StrictJson's reader.
 * The SATCATLookup constructor reads both bundled files, moves the results into its own maps, and
 * throws SATCATError when either file is absent or fails to decode. shared() builds one instance
 * on first use and keeps it for the run. details() joins a stored record with names resolved from
 * the tables.
 */
#include "ZeltoData/SATCATLookup.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/StrictJson.hpp"
#include "ZeltoCore/TextParsing.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace zelto {
namespace {

using nlohmann::json;
using StrictJson::Reader;

// Turns the JSON object stored under `key` into a table from each member name to its text value.
CodeTable codeTable(Reader& r, const json& document, const char* key) {
    CodeTable table;
    for (const auto& [code, text] : r.object(r.member(document, key)).items()) table.emplace(code, r.text(text));
    return table;
}

// The resource at `path` decoded with `decode`; an unreadable resource when
// either step fails.
template <typename Decode>
auto loadResource(const std::filesystem::path& path, const std::string& fileName, Decode decode) {
    // A missing file yields no text, so decode is skipped and the same unreadableResource error is
    // thrown as for text that fails to decode; callers cannot tell the two cases apart.
    const auto text = platform::readFile(path);
    auto decoded = text ? decode(*text) : std::nullopt;
    if (!decoded) throw SATCATError::unreadableResource(fileName);
    return std::move(*decoded);
}

// Gives the table's text for `code`, or `code` itself when the table has no entry, so an unknown
// code shows in its raw form. The returned reference points into the table or into the caller's
// string, so that string must outlive the reference.
const std::string& lookUp(const CodeTable& table, const std::string& code) {
    const auto it = table.find(code);
    return it == table.end() ? code : it->second;
}

} // namespace

std::optional<SATCATFile> SATCATFile::decode(std::string_view text) {
    return StrictJson::decodeText<SATCATFile>(text, [](Reader& r, const json& root) {
        const json& document = r.object(root);
        SATCATFile file;
        file.fetchedAt = r.text(document, "fetchedAt");
        file.count = r.integer(document, "count");
        // Each entry keeps its JSON key as the map key; the key is parsed into a NORAD number only
        // later, in the constructor.
        for (const auto& [key, value] : r.object(r.member(document, "satellites")).items()) {
            const json& o = r.object(value);
            file.satellites.emplace(key, SATCATRecord{r.text(o, "id"), r.text(o, "owner"), r.text(o, "launch"),
                                                      r.text(o, "site"), r.text(o, "type"), r.text(o, "status"),
                                                      r.real(o, "apogee"), r.real(o, "perigee"),
                                                      r.real(o, "period"), r.real(o, "inc")});
            // Once the reader reports a failure, no further entries are read.
            if (!r.ok()) break;
        }
        return file;
    });
}

std::optional<SATCATLookupTables> SATCATLookupTables::decode(std::string_view text) {
    return StrictJson::decodeText<SATCATLookupTables>(text, [](Reader& r, const json& root) {
        const json& document = r.object(root);
        return SATCATLookupTables{codeTable(r, document, "owners"), codeTable(r, document, "launchSites"),
                                  codeTable(r, document, "statusCodes"), codeTable(r, document, "objectTypes")};
    });
}

// Resolved once per process from the ZeltoCore bundle; a missing resource stays an empty optional
// for every later call.
const std::optional<std::filesystem::path>& SATCATLookupResource::bundleURL() {
    static const std::optional<std::filesystem::path> url =
        platform::Bundle::forModule("ZeltoCore").url("satcat-lookups", "json");
    return url;
}

SATCATLookup::SATCATLookup()
    : SATCATLookup(platform::Bundle::forModule("ZeltoData").url("prebaked-satcat", "json"),
                   SATCATLookupResource::bundleURL()) {}

SATCATLookup::SATCATLookup(const std::optional<std::filesystem::path>& snapshot,
                           const std::optional<std::filesystem::path>& tables) {
    // The snapshot is checked before the tables, so when both are missing the error names the
    // snapshot file.
    if (!snapshot) throw SATCATError::missingResource("prebaked-satcat.json");
    SATCATFile file = loadResource(*snapshot, "prebaked-satcat.json", SATCATFile::decode);
    records_.reserve(file.satellites.size());
    // Keys that do not parse as a 64-bit integer are dropped without notice. When two keys parse
    // to the same number, insert_or_assign keeps the one met last in the map's iteration order.
    for (auto& [key, record] : file.satellites)
        if (const auto number = text::parseInt64(key)) records_.insert_or_assign(*number, std::move(record));

    if (!tables) throw SATCATError::missingResource("satcat-lookups.json");
    SATCATLookupTables decoded = loadResource(*tables, "satcat-lookups.json", SATCATLookupTables::decode);
    owners_ = std::move(decoded.owners);
    launchSites_ = std::move(decoded.launchSites);
    statusCodes_ = std::move(decoded.statusCodes);
    objectTypes_ = std::move(decoded.objectTypes);
}

// Built on the first call under C++ static initialization, which runs once even with concurrent
// callers. A load failure is logged once, and every later call returns null, with no retry during
// the run.
const SATCATLookup* SATCATLookup::shared() {
    static const std::unique_ptr<const SATCATLookup> instance = []() -> std::unique_ptr<const SATCATLookup> {
        try {
            return std::make_unique<const SATCATLookup>();
        } catch (const std::exception& error) {
            platform::log::out("[SATCATLookup] Failed to load: %s", error.what());
            return nullptr;
        }
    }();
    return instance.get();
}

// Returns nothing for a NORAD number absent from the snapshot. Owner, site and status appear both
// as stored and resolved through lookUp, while the object type appears only resolved.
std::optional<SatelliteDetails> SATCATLookup::details(int64_t noradID, std::string name) const {
    const auto it = records_.find(noradID);
    if (it == records_.end()) return std::nullopt;
    const SATCATRecord& r = it->second;
    return SatelliteDetails{std::move(name),
                            noradID,
                            r.id,
                            r.owner,
                            lookUp(owners_, r.owner),
                            r.launch,
                            r.site,
                            lookUp(launchSites_, r.site),
                            lookUp(objectTypes_, r.type),
                            lookUp(statusCodes_, r.status),
                            r.status,
                            r.apogee,
                            r.perigee,
                            r.period,
                            r.inc};
}

} // namespace zelto
