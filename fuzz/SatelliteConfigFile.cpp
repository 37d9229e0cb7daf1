// Decoding and building the classification configuration from arbitrary text:
// it either rejects the text or yields a configuration, never crashes.
#include "ZeltoCore/SatelliteClassification.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto raw = zelto::decodeSatelliteConfig(text)) {
        const auto config = zelto::SatelliteClassification::buildConfig(*raw);
        if (config.bucketColors.size() != config.bucketCount()) __builtin_trap();
    }
    return 0;
}
