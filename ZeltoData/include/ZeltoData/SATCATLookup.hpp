#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelto {

// One satellite of the SATCAT snapshot, codes as written there.
struct SATCATRecord {
    std::string id;      // international designator
    std::string owner;   // owner code
    std::string launch;  // launch date as written
    std::string site;    // launch-site code
    std::string type;    // object-type code
    std::string status;  // operational-status code
    double apogee = 0;
    double perigee = 0;
    double period = 0;
    double inc = 0;

    bool operator==(const SATCATRecord&) const = default;
};

// The snapshot file "prebaked-satcat.json"; every key required.
struct SATCATFile {
    std::string fetchedAt;
    int64_t count = 0;
    std::map<std::string, SATCATRecord> satellites;  // keyed by NORAD number as text

    // Nothing for text that is not JSON, a missing key or a value of the wrong type.
    static std::optional<SATCATFile> decode(std::string_view json);
};

using CodeTable = std::map<std::string, std::string, std::less<>>;

// The code tables "satcat-lookups.json"; every key required.
struct SATCATLookupTables {
    CodeTable owners;
    CodeTable launchSites;
    CodeTable statusCodes;
    CodeTable objectTypes;

    // Nothing for text that is not JSON, a missing key or a value of the wrong type.
    static std::optional<SATCATLookupTables> decode(std::string_view json);
};

// What the lookup tells about one satellite, codes turned into texts where
// the tables know them.
struct SatelliteDetails {
    std::string name;
    int64_t noradID = 0;
    std::string intlDesignator;
    std::string ownerCode;
    std::string ownerCountry;
    std::string launchDate;
    std::string launchSiteCode;
    std::string launchSite;
    std::string objectType;
    std::string status;
    std::string statusCode;
    double apogee = 0;
    double perigee = 0;
    double period = 0;
    double inclination = 0;

    bool operator==(const SatelliteDetails&) const = default;
};

class SATCATError : public std::runtime_error {
public:
    enum class Kind { missingResource, unreadableResource };

    // The resource is not in its bundle.
    static SATCATError missingResource(const std::string& fileName) {
        return {Kind::missingResource, "Missing bundle resource: ", fileName};
    }
    // The resource is there but cannot be read, or does not decode.
    static SATCATError unreadableResource(const std::string& fileName) {
        return {Kind::unreadableResource, "Unreadable bundle resource: ", fileName};
    }

    Kind kind() const { return kind_; }
    const std::string& resourceName() const { return resourceName_; }

private:
    SATCATError(Kind kind, const char* prefix, const std::string& fileName)
        : std::runtime_error(prefix + fileName), kind_(kind), resourceName_(fileName) {}
    Kind kind_;
    std::string resourceName_;
};

namespace SATCATLookupResource {
// Location of the code tables among the core's resources, worked out once.
const std::optional<std::filesystem::path>& bundleURL();
} // namespace SATCATLookupResource

// Read-only SATCAT metadata by NORAD number, from the snapshot among the data
// layer's resources and the code tables among the core's. Immutable once
// made; safe to read from any thread.
class SATCATLookup {
public:
    // Loads both resources; throws SATCATError when one is missing, cannot be
    // read or does not decode.
    SATCATLookup();
    // The same from the given files; none stands for a missing resource.
    SATCATLookup(const std::optional<std::filesystem::path>& snapshot,
                 const std::optional<std::filesystem::path>& tables);

    // Made once per process on first use; null when loading failed, in which
    // case one line was printed. Never retried.
    static const SATCATLookup* shared();

    std::optional<SatelliteDetails> details(int64_t noradID, std::string name) const;
    bool hasRecord(int64_t noradID) const { return records_.contains(noradID); }
    size_t count() const { return records_.size(); }

private:
    std::unordered_map<int64_t, SATCATRecord> records_;
    CodeTable owners_, launchSites_, statusCodes_, objectTypes_;
};

} // namespace zelto
