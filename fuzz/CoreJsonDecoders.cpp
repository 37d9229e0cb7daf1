// The core's JSON readers on arbitrary text: country outlines, mission
// trajectory and version manifest. Each rejects the text or yields a sound
// value (finite border vertices, strictly increasing samples), never crashes.
#include "ZeltoCore/CountryBorders.hpp"
#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/PlatformInfo.hpp"
#include "ZeltoCore/TrajectoryInterpolator.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Each outline line must have at least two vertices and every vertex coordinate must be
    // finite; the colour is fixed so only the text varies.
    for (const auto& line : zelto::CountryBorders::parse(text, zelto::Color(1.0f))) {
        if (line.size() < 2) __builtin_trap();
        for (const auto& p : line)
            if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
                __builtin_trap();
    }

    if (auto trajectory = zelto::MissionTrajectory::decode(text)) {
        const auto& states = trajectory->states;
        // Written as a negated "greater than" so a NaN sample time traps too, not just equal or
        // falling ones.
        for (size_t i = 1; i < states.size(); ++i)
            if (!(states[i].t > states[i - 1].t)) __builtin_trap();
        const zelto::TrajectoryInterpolator interpolator(*trajectory);
        if (states.size() >= 2) {
            const double first = states.front().t, last = states.back().t;
            // Probes both ends and a point a third of the way in; with samples at 0 and 300 that
            // is 0, 300 and 100, and each must interpolate.
            for (double t : {first, last, first + (last - first) / 3})
                if (!interpolator.interpolate(zelto::Date::fromUnix(t))) __builtin_trap();
        }
        // Round trip: encoding and decoding again must give back an equal trajectory.
        if (zelto::MissionTrajectory::decode(trajectory->encode()) != trajectory) __builtin_trap();
    }

    // Same round trip for the manifest.
    if (auto manifest = zelto::VersionManifest::decode(text))
        if (zelto::VersionManifest::decode(manifest->encode()) != manifest) __builtin_trap();
    return 0;
}
