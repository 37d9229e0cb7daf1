#include "ZeltoData/SATCATLookup.hpp"

#include "ZeltoCore/TextParsing.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace zelto {
namespace {

using nlohmann::json;

// Strict field readers: a missing key or a value of another kind fails.
std::string textField(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_string()) throw json::type_error::create(302, std::string("\"") + key + "\" is not text", &value);
    return value.get<std::string>();
}

double numberField(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_number()) throw json::type_error::create(302, std::string("\"") + key + "\" is not a number", &value);
    return value.get<double>();
}

const json& objectField(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_object()) throw json::type_error::create(302, std::string("\"") + key + "\" is not an object", &value);
    return value;
}

json parseObject(std::string_view text) {
    json document = json::parse(text);
    if (!document.is_object()) throw json::type_error::create(302, "the document is not an object", &document);
    return document;
}

CodeTable codeTable(const json& object, const char* key) {
    CodeTable table;
    for (const auto& [code, text] : objectField(object, key).items()) {
        if (!text.is_string()) throw json::type_error::create(302, std::string("\"") + key + "\" holds a non-text value", &text);
        table.emplace(code, text.get<std::string>());
    }
    return table;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "Could not read " + path.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::system_error(errno, std::generic_category(), "Could not read " + path.string());
    return content;
}

const std::string& lookUp(const CodeTable& table, const std::string& code) {
    const auto it = table.find(code);
    return it == table.end() ? code : it->second;
}

} // namespace

SATCATFile SATCATFile::decode(std::string_view text) {
    const json document = parseObject(text);
    SATCATFile file;
    file.fetchedAt = textField(document, "fetchedAt");
    const json& count = document.at("count");
    if (!count.is_number_integer()) throw json::type_error::create(302, "\"count\" is not an integer", &count);
    file.count = count.get<int64_t>();
    for (const auto& [key, value] : objectField(document, "satellites").items()) {
        if (!value.is_object()) throw json::type_error::create(302, "a record is not an object", &value);
        file.satellites.emplace(key, SATCATRecord{textField(value, "id"), textField(value, "owner"),
                                                  textField(value, "launch"), textField(value, "site"),
                                                  textField(value, "type"), textField(value, "status"),
                                                  numberField(value, "apogee"), numberField(value, "perigee"),
                                                  numberField(value, "period"), numberField(value, "inc")});
    }
    return file;
}

SATCATLookupTables SATCATLookupTables::decode(std::string_view text) {
    const json document = parseObject(text);
    return {codeTable(document, "owners"), codeTable(document, "launchSites"), codeTable(document, "statusCodes"),
            codeTable(document, "objectTypes")};
}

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
    if (!snapshot) throw SATCATError::missingResource("prebaked-satcat.json");
    SATCATFile file = SATCATFile::decode(readFile(*snapshot));
    records_.reserve(file.satellites.size());
    for (auto& [key, record] : file.satellites)
        if (const auto number = text::parseInt64(key)) records_.insert_or_assign(*number, std::move(record));

    if (!tables) throw SATCATError::missingResource("satcat-lookups.json");
    SATCATLookupTables decoded = SATCATLookupTables::decode(readFile(*tables));
    owners_ = std::move(decoded.owners);
    launchSites_ = std::move(decoded.launchSites);
    statusCodes_ = std::move(decoded.statusCodes);
    objectTypes_ = std::move(decoded.objectTypes);
}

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
