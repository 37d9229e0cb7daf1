#include "ZeltoCore/SatelliteConfigFile.hpp"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cstdint>
#include <cmath>

namespace zelto {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw SatelliteConfigDecodeError(what); }

double readDouble(const json& v, const char* what) {
    if (!v.is_number()) fail(std::string(what) + ": not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(std::string(what) + ": number out of range");
    return d;
}

float readFloat(const json& v, const char* what) {
    const double d = readDouble(v, what);
    if (std::fabs(d) > static_cast<double>(FLT_MAX)) fail(std::string(what) + ": does not fit a single float");
    return static_cast<float>(d);
}

int64_t readInt(const json& v, const char* what) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) fail(std::string(what) + ": integer out of range");
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    const double d = readDouble(v, what);
    // An integral value written with a fraction part or exponent still reads.
    if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        fail(std::string(what) + ": not an integer");
    return static_cast<int64_t>(d);
}

std::string readString(const json& v, const char* what) {
    if (!v.is_string()) fail(std::string(what) + ": not a text");
    return v.get<std::string>();
}

const json& readObject(const json& v, const char* what) {
    if (!v.is_object()) fail(std::string(what) + ": not an object");
    return v;
}

const json& readArray(const json& v, const char* what) {
    if (!v.is_array()) fail(std::string(what) + ": not an array");
    return v;
}

RawColor readColor(const json& v, const char* what) {
    RawColor c;
    for (const auto& e : readArray(v, what)) c.components.push_back(readFloat(e, what));
    return c;
}

std::vector<std::string> readStrings(const json& v, const char* what) {
    std::vector<std::string> out;
    for (const auto& e : readArray(v, what)) out.push_back(readString(e, what));
    return out;
}

template <typename T, typename Read>
std::map<std::string, T> readMap(const json& v, const char* what, Read read) {
    std::map<std::string, T> out;
    for (const auto& [key, value] : readObject(v, what).items()) out[key] = read(value, what);
    return out;
}

// A key that must be present and not null.
const json& required(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) fail(std::string("missing key \"") + key + "\"");
    return *it;
}

// A key that may be absent or null.
const json* optional(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

template <typename Read>
auto optionalValue(const json& obj, const char* key, Read read) -> std::optional<decltype(read(obj, key))> {
    if (const json* v = optional(obj, key)) return read(*v, key);
    return std::nullopt;
}

std::optional<double> optDouble(const json& obj, const char* key) { return optionalValue(obj, key, readDouble); }

RawCamera readCamera(const json& v) {
    const json& o = readObject(v, "camera");
    RawCamera c;
    c.autoRotateSpeed = optDouble(o, "autoRotateSpeed");
    c.autoRotateIdleDelay = optDouble(o, "autoRotateIdleDelay");
    c.breatheFrequency = optDouble(o, "breatheFrequency");
    c.breatheDistanceAmplitude = optDouble(o, "breatheDistanceAmplitude");
    c.breatheElevationAmplitude = optDouble(o, "breatheElevationAmplitude");
    c.breatheElevationPhaseOffset = optDouble(o, "breatheElevationPhaseOffset");
    if (const json* p = optional(o, "presets"))
        c.presets = readMap<RawCameraPreset>(*p, "presets", [](const json& e, const char*) {
            const json& po = readObject(e, "presets");
            return RawCameraPreset{optDouble(po, "distance"), optDouble(po, "elevation")};
        });
    c.viewCycleInterval = optDouble(o, "viewCycleInterval");
    c.viewTransitionDuration = optDouble(o, "viewTransitionDuration");
    if (const json* i = optional(o, "intro")) {
        const json& io = readObject(*i, "intro");
        c.intro = RawCameraIntro{optDouble(io, "startDistance"),  optDouble(io, "startElevation"),
                                 optDouble(io, "holdDuration"),   optDouble(io, "peakDistance"),
                                 optDouble(io, "targetDistance"), optDouble(io, "targetElevation"),
                                 optDouble(io, "sweepDuration"),  optDouble(io, "closeHoldDuration")};
    }
    if (const json* z = optional(o, "zoom")) {
        const json& zo = readObject(*z, "zoom");
        c.zoom = RawCameraZoom{optDouble(zo, "quadraticCoeff"), optDouble(zo, "linearCoeff")};
    }
    if (const json* r = optional(o, "rotation")) {
        const json& ro = readObject(*r, "rotation");
        c.rotation = RawCameraRotation{optDouble(ro, "sensitivityScale"), optDouble(ro, "sensitivityMax")};
    }
    c.minDistance = optDouble(o, "minDistance");
    c.maxDistance = optDouble(o, "maxDistance");
    c.followDistance = optDouble(o, "followDistance");
    c.followPickInterval = optDouble(o, "followPickInterval");
    c.defaultTimeWarp = optDouble(o, "defaultTimeWarp");
    if (const json* vc = optional(o, "viewCycle")) {
        std::vector<RawViewCycleEntry> entries;
        for (const auto& e : readArray(*vc, "viewCycle")) {
            const json& eo = readObject(e, "viewCycle");
            entries.push_back({readString(required(eo, "type"), "type"), optDouble(eo, "distance"),
                               optDouble(eo, "elevation"), optDouble(eo, "hold")});
        }
        c.viewCycle = std::move(entries);
    }
    c.followCycle = optionalValue(o, "followCycle", readStrings);
    return c;
}

// Lenient reading: a value that does not decode is treated as absent.
template <typename Read>
auto lenient(const json& v, Read read) -> std::optional<decltype(read(v, ""))> {
    try {
        return read(v, "trails");
    } catch (const SatelliteConfigDecodeError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

RawTrailEntry readTrailEntry(const json& v, const char* what) {
    const json& o = readObject(v, what);
    RawTrailEntry e;
    e.steps = optionalValue(o, "steps", readInt);
    e.stepDtSeconds = optDouble(o, "stepDtSeconds");
    e.halfWidth = optDouble(o, "halfWidth");
    e.color = optionalValue(o, "color", readColor);
    return e;
}

RawTrails readTrails(const json& v) {
    const json& o = readObject(v, "trails");
    RawTrails t;
    for (const auto& [key, value] : o.items()) {
        if (key == "followColor")
            t.followColor = lenient(value, readColor);
        else if (key == "steps")
            t.steps = lenient(value, readInt);
        else if (key == "stepDtSeconds")
            t.stepDtSeconds = lenient(value, readDouble);
        else if (key == "halfWidth")
            t.halfWidth = lenient(value, readDouble);
        else if (key == "gpsColor")
            t.gpsColor = lenient(value, readColor);
        else if (auto entry = lenient(value, readTrailEntry))
            t.constellations[key] = std::move(*entry);
    }
    return t;
}

RawConfig readConfig(const json& root) {
    const json& o = readObject(root, "configuration");
    RawConfig r;
    r.shellColors = readMap<RawColor>(required(o, "shellColors"), "shellColors", readColor);
    r.constellationColors = readMap<RawColor>(required(o, "constellationColors"), "constellationColors", readColor);
    r.sizes = readMap<float>(required(o, "sizes"), "sizes", readFloat);
    r.orbitalRanges = readMap<std::vector<double>>(required(o, "orbitalRanges"), "orbitalRanges",
                                                   [](const json& v, const char* what) {
                                                       std::vector<double> out;
                                                       for (const auto& e : readArray(v, what))
                                                           out.push_back(readDouble(e, what));
                                                       return out;
                                                   });
    r.bucketOrder = readStrings(required(o, "bucketOrder"), "bucketOrder");
    r.nonLeoBuckets = readStrings(required(o, "nonLeoBuckets"), "nonLeoBuckets");
    r.dotScales = readMap<float>(required(o, "dotScales"), "dotScales", readFloat);
    for (const auto& e : readArray(required(o, "corvaneNoradIDs"), "corvaneNoradIDs"))
        r.corvaneNoradIDs.push_back(readInt(e, "corvaneNoradIDs"));
    if (const json* t = optional(o, "trails")) r.trails = readTrails(*t);
    if (const json* isl = optional(o, "islColors")) {
        const json& io = readObject(*isl, "islColors");
        r.islColors = RawISLColors{optionalValue(io, "intraPlane", readColor),
                                   optionalValue(io, "crossPlane", readColor)};
    }
    r.borderColor = optionalValue(o, "borderColor", readColor);
    r.borderDayColor = optionalValue(o, "borderDayColor", readColor);
    r.borderNightColor = optionalValue(o, "borderNightColor", readColor);
    r.clearColor = optionalValue(o, "clearColor", readColor);
    r.legendKeys = optionalValue(o, "legendKeys", readStrings);
    r.propagationIntervalSeconds = optDouble(o, "propagationIntervalSeconds");
    r.leoMinMeanMotion = optDouble(o, "leoMinMeanMotion");
    r.starIntensity = optionalValue(o, "starIntensity", readFloat);
    if (const json* c = optional(o, "camera")) r.camera = readCamera(*c);
    return r;
}

} // namespace

RawConfig decodeSatelliteConfig(std::string_view text) {
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        fail(std::string("not JSON: ") + e.what());
    }
    return readConfig(root);
}

} // namespace zelto
