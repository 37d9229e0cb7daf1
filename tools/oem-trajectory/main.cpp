// Turns NASA's Orion ephemeris (CCSDS OEM 2.0, KVN) into the mission trajectory
// resource: Earth-centred EME2000 states in km and km/s at Unix-time epochs,
// plus the display fields (colour, sizes, description) chosen here.
//
// Usage: zelto-oem-trajectory <input.asc> <output.json>
// Fails (non-zero exit, one line on stderr) on anything it does not understand,
// so a bad asset stops the build instead of shipping a broken resource.

#include "ZeltoCore/Date.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One ephemeris row: epoch as Unix seconds, then position and velocity as read from the file, with
// no unit conversion.
struct State {
    double t, x, y, z, vx, vy, vz;
};

// The unsigned char cast keeps bytes above 127 in the range std::isspace accepts.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits on runs of whitespace and never yields empty fields, so "  a   b " gives two.
std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Locale-independent number reading.
double number(std::string_view s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must be consumed and finite: "1.5km" fails because parsing stops at 'k'.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        throw std::runtime_error("not a number: " + std::string(s));
    return v;
}

int64_t integer(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) throw std::runtime_error("not an integer: " + std::string(s));
    return v;
}

// "YYYY-MM-DDThh:mm:ss.sss" (UTC) to Unix seconds.
double unixTime(std::string_view s) {
    // Fixed offsets of the date and time separators; the seconds run from offset 17 to the end, so
    // any number of decimals is read.
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        throw std::runtime_error("not an epoch: " + std::string(s));
    const int64_t year = integer(s.substr(0, 4)), month = integer(s.substr(5, 2)), day = integer(s.substr(8, 2));
    const int64_t hour = integer(s.substr(11, 2)), minute = integer(s.substr(14, 2));
    const double second = number(s.substr(17));
    // Seconds up to but not including 61 allow a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 || second >= 61)
        throw std::runtime_error("epoch out of range: " + std::string(s));
    return zelto::Date::fromUTC(year, month, day, hour, minute, second).unixTime();
}

// Keeps the raw text of the first and last epochs so the output times repeat the file's own text.
struct Ephemeris {
    std::map<std::string, std::string> meta; // of the first segment
    std::string firstEpoch, lastEpoch;
    std::vector<State> states;
};

// Line-by-line state machine: metadata blocks fill meta, covariance blocks are skipped whole,
// other key=value lines are header keys and are ignored, and every other line must be a state
// after a metadata block.
Ephemeris readOEM(std::istream& in) {
    Ephemeris e;
    std::string line;
    bool inMeta = false, inCovariance = false, sawMeta = false;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string_view s = trim(line);
        if (s.empty() || s.starts_with("COMMENT")) continue;
        if (s == "META_START") {
            inMeta = true;
            sawMeta = true;
            continue;
        }
        if (s == "META_STOP") {
            inMeta = false;
            continue;
        }
        // The start line sets the flag and falls into the skip below, so everything up to and
        // including COVARIANCE_STOP is dropped.
        if (s == "COVARIANCE_START") inCovariance = true;
        if (inCovariance) {
            if (s == "COVARIANCE_STOP") inCovariance = false;
            continue;
        }
        const auto eq = s.find('=');
        if (eq != std::string_view::npos) {
            std::string key(trim(s.substr(0, eq))), value(trim(s.substr(eq + 1)));
            if (inMeta) {
                // The first segment's value is kept; later segments must repeat it, except the
                // time bounds that differ per segment.
                auto [it, fresh] = e.meta.emplace(key, value);
                if (!fresh && it->second != value && key != "START_TIME" && key != "STOP_TIME" &&
                    key != "USEABLE_START_TIME" && key != "USEABLE_STOP_TIME")
                    throw std::runtime_error("segments disagree on " + key);
            }
            continue; // header keys
        }
        // A data line before any metadata block, or inside one, is an error.
        if (!sawMeta || inMeta) throw std::runtime_error("unexpected line " + std::to_string(lineNumber));
        const auto f = fields(s);
        // Seven fields are epoch, position and velocity; ten add three accelerations, which are
        // read past, since only fields 0 to 6 are used.
        if (f.size() != 7 && f.size() != 10)
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": expected an epoch and 6 or 9 numbers");
        State st{unixTime(f[0]), number(f[1]), number(f[2]), number(f[3]), number(f[4]), number(f[5]), number(f[6])};
        // Also applies across segments, so a boundary epoch repeated by the next segment is
        // rejected.
        if (!e.states.empty() && !(st.t > e.states.back().t))
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": epochs do not increase");
        if (e.states.empty()) e.firstEpoch = std::string(f[0]);
        e.lastEpoch = std::string(f[0]);
        e.states.push_back(st);
    }
    // Checked after the whole file, against the values kept from the first segment.
    auto expect = [&](const char* key, const char* value) {
        auto it = e.meta.find(key);
        if (it == e.meta.end() || it->second != value)
            throw std::runtime_error(std::string(key) + " must be " + value);
    };
    expect("CENTER_NAME", "EARTH");
    expect("REF_FRAME", "EME2000");
    expect("TIME_SYSTEM", "UTC");
    if (e.states.size() < 2) throw std::runtime_error("fewer than two states");
    return e;
}

// Median gap, rounded to whole seconds: gaps 60, 240, 60 give 60. An even count takes the upper
// middle. readOEM guarantees at least two states, so gaps is never empty.
int64_t typicalStep(const std::vector<State>& states) {
    std::vector<double> gaps;
    for (size_t i = 1; i < states.size(); ++i) gaps.push_back(states[i].t - states[i - 1].t);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return std::llround(gaps[gaps.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input.asc> <output.json>\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        // Any parse or validation problem throws and ends in exit status 1 below.
        const Ephemeris e = readOEM(in);

        nlohmann::ordered_json states = nlohmann::ordered_json::array();
        for (const State& s : e.states)
            states.push_back({{"t", s.t}, {"x", s.x}, {"y", s.y}, {"z", s.z}, {"vx", s.vx}, {"vy", s.vy}, {"vz", s.vz}});

        nlohmann::ordered_json out = {
            {"name", "Artemis II"},
            {"spkid", -1024},
            {"center", "Earth"},
            {"frame", "EME2000"},
            {"units", {{"position", "km"}, {"velocity", "km/s"}}},
            {"startTime", e.firstEpoch + "Z"},
            {"endTime", e.lastEpoch + "Z"},
            {"stepSeconds", typicalStep(e.states)},
            {"color", {1.0, 0.55, 0.1, 1.0}},
            {"markerSize", 0.015},
            {"trailWidth", 0.004},
            {"description", "Orion on Artemis II, from its separation from the upper stage to entry interface: "
                            "NASA's flight dynamics ephemeris, Earth-centred EME2000."},
            {"states", std::move(states)},
        };

        // Writing to a temporary file and renaming it means the output path never holds a
        // half-written file.
        const std::string tmp = std::string(argv[2]) + ".tmp";
        {
            std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
            o << out.dump() << '\n';
            // The stream state after writing catches both a failed open and a failed write.
            if (!o) throw std::runtime_error(std::string("cannot write ") + tmp);
        }
        if (std::rename(tmp.c_str(), argv[2]) != 0) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& ex) {
        // One line on stderr, naming the input file and the reason.
        std::fprintf(stderr, "zelto-oem-trajectory: %s: %s\n", argv[1], ex.what());
        return 1;
    }
    return 0;
}
