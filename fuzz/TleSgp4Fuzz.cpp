// TLE text through the reader, the propagation package and one propagation.
// The first byte picks the instant; the rest is the text. Also hands raw
// line pairs straight to the package, which must refuse or accept them
// without crashing.
#include "ZeltoCore/SGP4Propagator.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include <Sgp4/Sgp4.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Offsets from the epoch from minutes to decades, both ways.
    const double offsetMinutes = (static_cast<int>(data[0]) - 128) * std::pow(1.1, data[0] % 64);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    for (const auto& set : zelto::TLEParser::parse(text)) {
        const auto propagator = zelto::SGP4Propagator::create(set);
        if (!propagator) continue;
        const auto result = propagator->propagate(set.epoch + offsetMinutes * 60.0);
        if (result) {
            const auto& p = result->position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
        }
    }

    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto satellite = platform::sgp4::Satellite::create("", lines[i], lines[i + 1]);
        if (satellite) {
            const auto s = satellite->propagate(offsetMinutes);
            if (s && !std::isfinite(s.position[0] + s.velocity[2])) std::abort();
        }
        const auto vcase = platform::sgp4::readVerificationCase(lines[i], lines[i + 1]);
        if (vcase) {
            if (const auto v = platform::sgp4::Satellite::fromElements(vcase->elements)) v->propagate(offsetMinutes);
        }
    }
    return 0;
}
