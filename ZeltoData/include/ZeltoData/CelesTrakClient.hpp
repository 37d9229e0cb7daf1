#pragma once

#include "ZeltoData/CelesTrakError.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"

#include "ZeltoCore/TLEElements.hpp"

#include "Net/Http.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto {

// Downloads satellite groups from the element-set service and returns them
// parsed. Writes nothing, logs nothing; every failure is a CelesTrakError.
// Keeps no changing state, so any number of threads may use it at once.
class CelesTrakClient {
public:
    // Performs one GET; the program's is platform::net::get.
    using Session = std::function<platform::net::Response(const platform::net::Request&)>;
    using GroupElements = std::pair<SatelliteGroupDefinition, std::vector<TLEElements>>;

    // What one call holds of the service's answers at once: the bodies as
    // received (after content decoding) until they are read, then the
    // element sets read from them. The eleven groups take a few MiB.
    static constexpr std::size_t defaultDownloadBudget = 100u * 1024u * 1024u;

    explicit CelesTrakClient(Session session = platform::net::get,
                             std::string serviceBaseAddress = std::string(SatelliteGroupDefinition::defaultServiceBaseAddress),
                             std::size_t downloadBudget = defaultDownloadBudget);

    // The service's request address (base address + request path).
    const std::string& baseURL() const { return baseURL_; }

    // The group's element sets in the order of the answer. An answer that
    // holds none (empty, a web page, cut short) is the group's failure:
    // noElementsFound. A stop request ends the transfer with networkError.
    std::vector<TLEElements> fetchTLEs(SatelliteGroupDefinition group, std::stop_token stop = {}) const;

    // All groups' downloads at once, sharing one download budget: the answer
    // (or the sets read from it) that would pass it fails with networkError.
    // Answers are read one at a time. Pairs come in the order
    // the downloads finished. The first failure stops the other transfers
    // and is thrown once every download has ended; nothing partial is
    // returned.
    std::vector<GroupElements> fetchAllGroups(const std::vector<SatelliteGroupDefinition>& groups,
                                              std::stop_token stop = {}) const;

    // What a response becomes: status check, UTF-8 check, TLE parsing; sets
    // the catalogue could not store (non-finite numbers, impossible epochs)
    // are left out like unreadable ones.
    static std::vector<TLEElements> decodeResponse(long status, std::string_view body);

private:
    // What the downloads of one call share.
    struct Batch;
    std::vector<TLEElements> fetch(SatelliteGroupDefinition group, std::stop_token stop, Batch& batch) const;

    Session session_;
    std::string serviceBaseAddress_;
    std::string baseURL_;
    std::size_t downloadBudget_;
};

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

} // namespace zelto
