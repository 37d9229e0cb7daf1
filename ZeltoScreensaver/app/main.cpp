// The screen saver's program. For now it reads the shipped element sets.
#include "Bundle/Bundle.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

int main() {
    // Looks up prebaked-active.tle in the ZeltoData module's bundle; exit code 1 when it is
    // missing.
    const auto path = platform::Bundle::forModule("ZeltoData").url("prebaked-active", "tle");
    if (!path) {
        std::fprintf(stderr, "zelto: resource prebaked-active.tle not found\n");
        return 1;
    }
    // The reported time covers reading the whole file into memory and parsing it.
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(*path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto sets = zelto::TLEParser::parse(buffer.str());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("Read %zu element sets from %s in %.1f ms\n", sets.size(), path->c_str(), ms);
    // An empty or wholly unparseable file also exits with 1.
    return sets.empty() ? 1 : 0;
}
