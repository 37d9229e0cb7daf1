// zelto-sgp4 verify FILE
//   Runs every set of a file in the verification layout (line 2 followed by
//   start, stop and step in minutes) and prints "<number> xx" per set, then
//   minutes, TEME position (km) and velocity (km/s) per step. Errors go to
//   standard error.
// zelto-sgp4 catalogue FILE UNIX...
//   Propagates every set of a TLE file to each Unix instant (seconds) and
//   prints "norad instant x y z vx vy vz" (km, km/s) per success.
#include "ZeltoCore/SGP4Propagator.hpp"
#include "ZeltoCore/TLEParser.hpp"
#include "ZeltoCore/TextParsing.hpp"

#include <Sgp4/Sgp4.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::sgp4::OperationMode;
using platform::sgp4::Satellite;
using platform::sgp4::StateVector;

bool readFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void printState(double t, const StateVector& s) {
    std::printf(" %16.8f %16.8f %16.8f %16.8f %12.9f %12.9f %12.9f\n", t, s.position[0], s.position[1],
                s.position[2], s.velocity[0], s.velocity[1], s.velocity[2]);
}

// One state, or an error line on standard error; false on error.
bool step(const Satellite& satellite, double t) {
    const StateVector s = satellite.propagateKilometres(t);
    if (!s) {
        std::fprintf(stderr, "# *** error: t:= %f *** code = %3d (%s)\n", t, static_cast<int>(s.error),
                     platform::sgp4::errorText(s.error));
        return false;
    }
    printState(t, s);
    return true;
}

int verify(const char* path) {
    std::string text;
    if (!readFile(path, text)) {
        std::fprintf(stderr, "zelto-sgp4: cannot read %s\n", path);
        return 1;
    }
    const auto lines = splitLines(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("1 ", 0) != 0 || lines[i + 1].rfind("2 ", 0) != 0) continue;
        const auto vcase = platform::sgp4::readVerificationCase(lines[i], lines[i + 1]);
        if (!vcase) {
            std::fprintf(stderr, "zelto-sgp4: unreadable set at line %zu\n", i + 1);
            continue;
        }
        std::printf("%" PRId64 " xx\n", vcase->elements.catalogueNumber);
        const auto satellite = Satellite::fromElements(vcase->elements, OperationMode::improved);
        if (!satellite) {
            std::fprintf(stderr, "zelto-sgp4: elements no model can start from at line %zu\n", i + 1);
            continue;
        }
        // The reference driver's loop: epoch, then start to stop by step, the
        // last step cut at stop, ending at the first error.
        if (!step(*satellite, 0.0)) continue;
        const double stop = vcase->stopMinutes, delta = vcase->stepMinutes;
        if (!(delta != 0.0) || !std::isfinite(stop)) continue;
        double t = vcase->startMinutes;
        if (std::fabs(t) > 1.0e-8) t -= delta;
        while (t < stop) {
            t += delta;
            if (t > stop) t = stop;
            if (!step(*satellite, t)) break;
        }
        ++i;
    }
    return 0;
}

int catalogue(const char* path, int count, char** instants) {
    std::string text;
    if (!readFile(path, text)) {
        std::fprintf(stderr, "zelto-sgp4: cannot read %s\n", path);
        return 1;
    }
    const auto sets = zelto::TLEParser::parse(text);
    std::vector<zelto::SGP4Propagator> propagators;
    propagators.reserve(sets.size());
    for (const auto& set : sets)
        if (auto p = zelto::SGP4Propagator::create(set)) propagators.push_back(std::move(*p));
    for (int k = 0; k < count; ++k) {
        const auto unix = zelto::text::parseDouble(instants[k]);
        if (!unix || !std::isfinite(*unix)) {
            std::fprintf(stderr, "zelto-sgp4: not an instant: %s\n", instants[k]);
            return 1;
        }
        const zelto::Date date = zelto::Date::fromUnix(*unix);
        for (const auto& p : propagators) {
            const auto r = p.propagate(date);
            if (!r) continue;
            std::printf("%" PRId64 " %s %.9f %.9f %.9f %.12f %.12f %.12f\n", p.elements().noradID, instants[k],
                        r->position.x, r->position.y, r->position.z, r->velocity.x, r->velocity.y, r->velocity.z);
        }
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: zelto-sgp4 verify FILE\n       zelto-sgp4 catalogue FILE UNIX...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "verify" && argc == 3) return verify(argv[2]);
    if (command == "catalogue" && argc >= 4) return catalogue(argv[2], argc - 3, argv + 3);
    return usage();
}
