// TLE text as it arrives from the element-set service: the client's decoding
// (UTF-8 check, parsing, dropping sets the catalogue cannot hold), then the
// rows a sync would write, saved and read back.
#include "ZeltoData/CelesTrakClient.hpp"
#include "ZeltoData/SatelliteDatabase.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<zelto::TLEElements> elements;
    try {
        elements = zelto::CelesTrakClient::decodeResponse(200, body);
    } catch (const zelto::CelesTrakError& error) {
        if (error.kind() != zelto::CelesTrakError::Kind::invalidResponseEncoding) std::abort();
        return 0;
    }
    if (elements.empty()) return 0;

    // Every set the client hands on must be storable: one that is not
    // would fail the whole group's write.
    static zelto::SatelliteDatabase database;
    std::vector<zelto::SatelliteRecord> records;
    for (const auto& e : elements) records.emplace_back(e, "fuzz", zelto::Date{0.0});
    try {
        database.deleteAll();
        database.insertOrUpdate(records);
        const auto rows = database.fetch("fuzz");
        if (rows.empty() || rows.size() > records.size()) std::abort();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "catalogue refused a decoded set: %s\n", error.what());
        std::abort();
    }
    return 0;
}
