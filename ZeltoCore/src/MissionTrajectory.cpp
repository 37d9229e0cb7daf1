#include "ZeltoCore/MissionTrajectory.hpp"

#include "StrictJson.hpp"

#include "Bundle/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace zelto {

namespace {

using json = nlohmann::json;
using namespace StrictJson;

MissionTrajectory fromJSON(const json& root) {
    if (!root.is_object()) throw Unreadable{};
    MissionTrajectory m;
    m.name = text(root, "name");
    m.spkid = integer(root, "spkid");
    m.noradId = optionalInteger(root, "noradId");
    m.center = text(root, "center");
    m.frame = text(root, "frame");
    const json& units = member(root, "units");
    if (!units.is_object()) throw Unreadable{};
    m.units = TrajectoryUnits{text(units, "position"), text(units, "velocity")};
    m.startTime = text(root, "startTime");
    m.endTime = text(root, "endTime");
    m.stepSeconds = integer(root, "stepSeconds");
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
        m.states.push_back(TrajectoryState{real(s, "t"), real(s, "x"), real(s, "y"), real(s, "z"), real(s, "vx"),
                                           real(s, "vy"), real(s, "vz")});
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
    return StrictJson::decodeText<MissionTrajectory>(text, fromJSON);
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
