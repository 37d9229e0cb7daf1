/*
 * Reads and writes a mission trajectory as JSON. decode passes text to StrictJson::decodeText with
 * fromJSON, which pulls each field through a Reader and stops reading states once the reader
 * reports a failure. The states are then ordered by orderedStates. encode writes the same keys
 * back and adds noradId only when it is set. loadBundled reads a json resource of the given name
 * from the ZeltoCore bundle. orderedStates drops samples with non-finite times, sorts by t and
 * keeps the first sample seen for each time.
 */
#include "ZeltoCore/MissionTrajectory.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/StrictJson.hpp"

#include "Bundle/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zelto {

namespace {

using json = nlohmann::json;
using StrictJson::Reader;

MissionTrajectory fromJSON(Reader& r, const json& value) {
    const json& root = r.object(value);
    MissionTrajectory m;
    m.name = r.text(root, "name");
    m.spkid = r.integer(root, "spkid");
    m.noradId = r.optionalInteger(root, "noradId");
    m.center = r.text(root, "center");
    m.frame = r.text(root, "frame");
    const json& units = r.object(r.member(root, "units"));
    m.units = TrajectoryUnits{r.text(units, "position"), r.text(units, "velocity")};
    m.startTime = r.text(root, "startTime");
    m.endTime = r.text(root, "endTime");
    m.stepSeconds = r.integer(root, "stepSeconds");
    for (const json& c : r.array(r.member(root, "color"))) m.color.push_back(r.single(c));
    m.markerSize = r.single(r.member(root, "markerSize"));
    m.trailWidth = r.single(r.member(root, "trailWidth"));
    m.description = r.text(root, "description");
    const json& states = r.array(r.member(root, "states"));
    // States are not iterated when an earlier field, or states itself, failed to read.
    if (!r.ok()) return m;
    m.states.reserve(states.size());
    for (const json& s : states) {
        const json& o = r.object(s);
        m.states.push_back(TrajectoryState{r.real(o, "t"), r.real(o, "x"), r.real(o, "y"), r.real(o, "z"),
                                           r.real(o, "vx"), r.real(o, "vy"), r.real(o, "vz")});
        if (!r.ok()) return m;
    }
    // Ordering runs only after every state has been read without error.
    m.states = orderedStates(std::move(m.states));
    return m;
}

} // namespace

std::vector<TrajectoryState> orderedStates(std::vector<TrajectoryState> states) {
    auto earlier = [](const TrajectoryState& a, const TrajectoryState& b) { return a.t < b.t; };
    auto sameTime = [](const TrajectoryState& a, const TrajectoryState& b) { return a.t == b.t; };
    // A sample without a usable time cannot be placed.
    std::erase_if(states, [](const TrajectoryState& s) { return !std::isfinite(s.t); });
    // Fast path: if the times already strictly increase, the vector comes back unchanged.
    if (std::adjacent_find(states.begin(), states.end(), [](const TrajectoryState& a, const TrajectoryState& b) {
            return !(a.t < b.t);
        }) == states.end())
        return states;
    // A stable sort keeps input order among equal times, so unique keeps the earliest one given.
    // Example: times [5, 3, 5'] become [3, 5, 5'] and then [3, 5].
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
    // noradId is omitted when absent, which matches optionalInteger on decode.
    if (noradId) root["noradId"] = *noradId;
    return root.dump();
}

std::optional<MissionTrajectory> MissionTrajectory::loadBundled(std::string_view name) {
    // A missing resource or an unreadable file gives nullopt instead of throwing.
    auto path = platform::Bundle::forModule("ZeltoCore").url(name, "json");
    if (!path) return std::nullopt;
    const auto bytes = platform::readFile(*path);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

} // namespace zelto
