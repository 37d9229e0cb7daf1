/*
 * Decodes the satellite configuration JSON text into a RawConfig with a StrictJson Reader.
 * readConfig needs the colour, size, orbital-range, bucket, dot-scale and corvane sections.
 * Everything else is read as optional, but an optional value that is present is still read through
 * the same reader. The trails section is the exception: each of its values is read with its own
 * Reader through lenient, so a bad value is dropped without reaching the main reader. Small read
 * helpers for numbers, strings, colours and string maps are passed as callables into the generic
 * readers readMap, optionalValue and lenient.
 */
#include "ZeltoCore/SatelliteConfigFile.hpp"

#include "ZeltoCore/StrictJson.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

namespace zelto {
namespace {

using nlohmann::json;
using StrictJson::Reader;

// Numbers are finite everywhere in this file.
double readDouble(Reader& r, const json& v) { return r.finiteReal(v); }

// Float fields go through the reader's single-precision read, kept apart from finiteReal.
float readFloat(Reader& r, const json& v) { return r.single(v); }

int64_t readInt(Reader& r, const json& v) { return r.integer(v); }

std::string readString(Reader& r, const json& v) { return r.text(v); }

// Components are collected without a length check, so a colour keeps however many numbers the
// array holds, including none.
RawColor readColor(Reader& r, const json& v) {
    RawColor c;
    for (const auto& e : r.array(v)) c.components.push_back(readFloat(r, e));
    return c;
}

std::vector<std::string> readStrings(Reader& r, const json& v) {
    std::vector<std::string> out;
    for (const auto& e : r.array(v)) out.push_back(readString(r, e));
    return out;
}

template <typename T, typename Read>
std::map<std::string, T> readMap(Reader& r, const json& v, Read read) {
    std::map<std::string, T> out;
    // Every member becomes an entry; the std::map stores the entries in key order, not file order.
    for (const auto& [key, value] : r.object(v).items()) out[key] = read(r, value);
    return out;
}

// A key that must be present and not null.
const json& required(Reader& r, const json& obj, const char* key) {
    // An explicit null also fails the reader, so for required sections null is treated the same as
    // a missing key.
    const json& v = r.member(obj, key);
    if (v.is_null()) r.fail();
    return v;
}

// The result is an optional of whatever read returns. It is empty when Reader::optionalMember
// finds no member; a member that is present must decode through r.
template <typename Read>
auto optionalValue(Reader& r, const json& obj, const char* key, Read read)
    -> std::optional<decltype(read(r, obj))> {
    if (const json* v = Reader::optionalMember(obj, key)) return read(r, *v);
    return std::nullopt;
}

std::optional<double> optDouble(Reader& r, const json& obj, const char* key) {
    return optionalValue(r, obj, key, readDouble);
}

RawCamera readCamera(Reader& r, const json& v) {
    const json& o = r.object(v);
    // Shorthand for the many optional numeric camera fields, all read from the camera object o.
    auto opt = [&r, &o](const char* key) { return optDouble(r, o, key); };
    RawCamera c;
    c.autoRotateSpeed = opt("autoRotateSpeed");
    c.autoRotateIdleDelay = opt("autoRotateIdleDelay");
    c.breatheFrequency = opt("breatheFrequency");
    c.breatheDistanceAmplitude = opt("breatheDistanceAmplitude");
    c.breatheElevationAmplitude = opt("breatheElevationAmplitude");
    c.breatheElevationPhaseOffset = opt("breatheElevationPhaseOffset");
    if (const json* p = Reader::optionalMember(o, "presets"))
        c.presets = readMap<RawCameraPreset>(r, *p, [](Reader& reader, const json& e) {
            const json& po = reader.object(e);
            return RawCameraPreset{optDouble(reader, po, "distance"), optDouble(reader, po, "elevation")};
        });
    c.viewCycleInterval = opt("viewCycleInterval");
    c.viewTransitionDuration = opt("viewTransitionDuration");
    if (const json* i = Reader::optionalMember(o, "intro")) {
        const json& io = r.object(*i);
        // When present, intro must be an object, but each of its eight fields is optional on its
        // own.
        c.intro = RawCameraIntro{optDouble(r, io, "startDistance"),  optDouble(r, io, "startElevation"),
                                 optDouble(r, io, "holdDuration"),   optDouble(r, io, "peakDistance"),
                                 optDouble(r, io, "targetDistance"), optDouble(r, io, "targetElevation"),
                                 optDouble(r, io, "sweepDuration"),  optDouble(r, io, "closeHoldDuration")};
    }
    if (const json* z = Reader::optionalMember(o, "zoom")) {
        const json& zo = r.object(*z);
        c.zoom = RawCameraZoom{optDouble(r, zo, "quadraticCoeff"), optDouble(r, zo, "linearCoeff")};
    }
    if (const json* rot = Reader::optionalMember(o, "rotation")) {
        const json& ro = r.object(*rot);
        c.rotation = RawCameraRotation{optDouble(r, ro, "sensitivityScale"), optDouble(r, ro, "sensitivityMax")};
    }
    c.minDistance = opt("minDistance");
    c.maxDistance = opt("maxDistance");
    c.followDistance = opt("followDistance");
    c.followPickInterval = opt("followPickInterval");
    c.defaultTimeWarp = opt("defaultTimeWarp");
    if (const json* vc = Reader::optionalMember(o, "viewCycle")) {
        std::vector<RawViewCycleEntry> entries;
        for (const auto& e : r.array(*vc)) {
            const json& eo = r.object(e);
            // Each viewCycle entry must be an object with a non-null string "type"; distance,
            // elevation and hold are optional.
            entries.push_back({readString(r, required(r, eo, "type")), optDouble(r, eo, "distance"),
                               optDouble(r, eo, "elevation"), optDouble(r, eo, "hold")});
        }
        c.viewCycle = std::move(entries);
    }
    // followCycle, when present, must be an array of strings.
    c.followCycle = optionalValue(r, o, "followCycle", readStrings);
    return c;
}

// Lenient reading: a value that does not decode is treated as absent, and
// does not spoil the rest of the file.
template <typename Read>
auto lenient(const json& v, Read read) -> std::optional<decltype(read(std::declval<Reader&>(), v))> {
    // A fresh reader keeps a failure inside this value away from the caller's reader. The value is
    // still computed, then thrown away when the reader is no longer ok.
    Reader own;
    auto value = read(own, v);
    if (!own.ok()) return std::nullopt;
    return value;
}

RawTrailEntry readTrailEntry(Reader& r, const json& v) {
    const json& o = r.object(v);
    RawTrailEntry e;
    e.steps = optionalValue(r, o, "steps", readInt);
    e.stepDtSeconds = optDouble(r, o, "stepDtSeconds");
    e.halfWidth = optDouble(r, o, "halfWidth");
    e.color = optionalValue(r, o, "color", readColor);
    return e;
}

RawTrails readTrails(Reader& r, const json& v) {
    RawTrails t;
    // The trails object itself is read strictly through r. Five keys are global trail settings;
    // every other key is taken as a constellation name whose value is a trail entry, so
    // "starlink": {"steps": 10} lands in constellations["starlink"]. A global setting that fails
    // to decode becomes absent, and a constellation entry that fails is left out.
    for (const auto& [key, value] : r.object(v).items()) {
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

RawConfig readConfig(Reader& r, const json& root) {
    const json& o = r.object(root);
    RawConfig c;
    // Each required section must be present, non-null and of the shape its reader expects.
    c.shellColors = readMap<RawColor>(r, required(r, o, "shellColors"), readColor);
    c.constellationColors = readMap<RawColor>(r, required(r, o, "constellationColors"), readColor);
    c.sizes = readMap<float>(r, required(r, o, "sizes"), readFloat);
    // Each range is kept as a raw list of finite numbers; its length and order are not checked
    // here.
    c.orbitalRanges = readMap<std::vector<double>>(r, required(r, o, "orbitalRanges"), [](Reader& reader, const json& v) {
        std::vector<double> out;
        for (const auto& e : reader.array(v)) out.push_back(readDouble(reader, e));
        return out;
    });
    c.bucketOrder = readStrings(r, required(r, o, "bucketOrder"));
    c.nonLeoBuckets = readStrings(r, required(r, o, "nonLeoBuckets"));
    c.dotScales = readMap<float>(r, required(r, o, "dotScales"), readFloat);
    // Corvane IDs must be JSON integers.
    for (const auto& e : r.array(required(r, o, "corvaneNoradIDs"))) c.corvaneNoradIDs.push_back(readInt(r, e));
    if (const json* t = Reader::optionalMember(o, "trails")) c.trails = readTrails(r, *t);
    if (const json* isl = Reader::optionalMember(o, "islColors")) {
        const json& io = r.object(*isl);
        c.islColors = RawISLColors{optionalValue(r, io, "intraPlane", readColor),
                                   optionalValue(r, io, "crossPlane", readColor)};
    }
    c.borderColor = optionalValue(r, o, "borderColor", readColor);
    c.borderDayColor = optionalValue(r, o, "borderDayColor", readColor);
    c.borderNightColor = optionalValue(r, o, "borderNightColor", readColor);
    c.clearColor = optionalValue(r, o, "clearColor", readColor);
    c.legendKeys = optionalValue(r, o, "legendKeys", readStrings);
    c.propagationIntervalSeconds = optDouble(r, o, "propagationIntervalSeconds");
    c.leoMinMeanMotion = optDouble(r, o, "leoMinMeanMotion");
    c.starIntensity = optionalValue(r, o, "starIntensity", readFloat);
    if (const json* cam = Reader::optionalMember(o, "camera")) c.camera = readCamera(r, *cam);
    return c;
}

} // namespace

// Returns whatever StrictJson::decodeText yields when it runs readConfig on the text.
std::optional<RawConfig> decodeSatelliteConfig(std::string_view text) {
    return StrictJson::decodeText<RawConfig>(text, readConfig);
}

} // namespace zelto
