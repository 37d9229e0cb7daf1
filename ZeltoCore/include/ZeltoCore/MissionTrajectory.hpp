#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Unit names as the file states them; samples are read as km and km/s regardless.
struct TrajectoryUnits {
    std::string position;
    std::string velocity;
    bool operator==(const TrajectoryUnits&) const = default;
};

// One sample: Unix time (seconds since 1970) and an Earth-centred equatorial
// state in km and km/s.
struct TrajectoryState {
    double t = 0, x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    bool operator==(const TrajectoryState&) const = default;
};

// A spacecraft path that no element set describes, from a JSON resource.
struct MissionTrajectory {
    std::string name;
    int64_t spkid = 0;
    std::optional<int64_t> noradId;
    std::string center;
    std::string frame;
    TrajectoryUnits units;
    std::string startTime;
    std::string endTime;
    int64_t stepSeconds = 0;
    std::vector<float> color;
    float markerSize = 0;
    float trailWidth = 0;
    std::string description;
    // Strictly increasing in t once decoded.
    std::vector<TrajectoryState> states;

    bool operator==(const MissionTrajectory&) const = default;

    // "<name>.json" from the core's resources; nothing when missing or undecodable.
    static std::optional<MissionTrajectory> loadBundled(std::string_view name);

    // Strict decoding: every key but noradId required, each of its JSON type.
    // Samples are put in time order (stable); of samples sharing one time the
    // first is kept, so the interpolation always sees increasing times.
    static std::optional<MissionTrajectory> decode(std::string_view json);
    std::string encode() const;
};

// The samples in increasing time order, ties resolved as decode() does.
std::vector<TrajectoryState> orderedStates(std::vector<TrajectoryState> states);

} // namespace zelto
