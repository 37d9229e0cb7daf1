#include "ZeltoCore/MissionTrajectory.hpp"

#include "Bundle/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace zelto {

namespace {

using json = nlohmann::json;

// Thrown inside decoding only; any of it makes the file unusable.
struct Unreadable {};

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw Unreadable{};
    return *it;
}

std::string text(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_string()) throw Unreadable{};
    return v.get<std::string>();
}

int64_t integer(const json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw Unreadable{};
        return static_cast<int64_t>(v.get<uint64_t>());
    }
    if (!v.is_number_integer()) throw Unreadable{};
    return v.get<int64_t>();
}

double real(const json& v) {
    if (!v.is_number()) throw Unreadable{};
    return v.get<double>();
}

float single(const json& v) {
    const double d = real(v);
    if (std::abs(d) > std::numeric_limits<float>::max()) throw Unreadable{};
    return static_cast<float>(d);
}

MissionTrajectory fromJSON(const json& root) {
    if (!root.is_object()) throw Unreadable{};
    MissionTrajectory m;
    m.name = text(root, "name");
    m.spkid = integer(member(root, "spkid"));
    if (auto it = root.find("noradId"); it != root.end() && !it->is_null()) m.noradId = integer(*it);
    m.center = text(root, "center");
    m.frame = text(root, "frame");
    const json& units = member(root, "units");
    if (!units.is_object()) throw Unreadable{};
    m.units = TrajectoryUnits{text(units, "position"), text(units, "velocity")};
    m.startTime = text(root, "startTime");
    m.endTime = text(root, "endTime");
    m.stepSeconds = integer(member(root, "stepSeconds"));
    const json& color = member(root, "color");
    if (!color.is_array()) throw Unreadable{};
    for (const json& c : color) m.color.push_back(single(c));
    m.markerSize = single(member(root, "markerSize"));
    m.trailWidth = single(member(root, "trailWidth"));
    m.description = text(root, "description");
    const json& states = member(root, "states");
    if (!states.is_array()) throw Unreadable{};
    m.states.reserve(states.size());
    for (const json& s : states) {
        if (!s.is_object()) throw Unreadable{};
        m.states.push_back(TrajectoryState{real(member(s, "t")), real(member(s, "x")), real(member(s, "y")),
                                           real(member(s, "z")), real(member(s, "vx")), real(member(s, "vy")),
                                           real(member(s, "vz"))});
    }
    m.states = orderedStates(std::move(m.states));
    return m;
}

} // namespace

std::vector<TrajectoryState> orderedStates(std::vector<TrajectoryState> states) {
    auto earlier = [](const TrajectoryState& a, const TrajectoryState& b) { return a.t < b.t; };
    auto sameTime = [](const TrajectoryState& a, const TrajectoryState& b) { return a.t == b.t; };
    // A sample without a usable time cannot be placed.
    std::erase_if(states, [](const TrajectoryState& s) { return !std::isfinite(s.t); });
    if (std::adjacent_find(states.begin(), states.end(), [](const TrajectoryState& a, const TrajectoryState& b) {
            return !(a.t < b.t);
        }) == states.end())
        return states;
    std::stable_sort(states.begin(), states.end(), earlier);
    states.erase(std::unique(states.begin(), states.end(), sameTime), states.end());
    return states;
}

std::optional<MissionTrajectory> MissionTrajectory::decode(std::string_view text) {
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) return std::nullopt;
    try {
        return fromJSON(root);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::string MissionTrajectory::encode() const {
    json states = json::array();
    for (const TrajectoryState& s : this->states)
        states.push_back({{"t", s.t}, {"x", s.x}, {"y", s.y}, {"z", s.z}, {"vx", s.vx}, {"vy", s.vy}, {"vz", s.vz}});
    json root = {
        {"name", name},
        {"spkid", spkid},
        {"center", center},
        {"frame", frame},
        {"units", {{"position", units.position}, {"velocity", units.velocity}}},
        {"startTime", startTime},
        {"endTime", endTime},
        {"stepSeconds", stepSeconds},
        {"color", color},
        {"markerSize", markerSize},
        {"trailWidth", trailWidth},
        {"description", description},
        {"states", std::move(states)},
    };
    if (noradId) root["noradId"] = *noradId;
    return root.dump();
}

std::optional<MissionTrajectory> MissionTrajectory::loadBundled(std::string_view name) {
    auto path = platform::Bundle::forModule("ZeltoCore").url(name, "json");
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return decode(bytes);
}

} // namespace zelto
