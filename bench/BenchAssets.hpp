#pragma once

// The shared raw data, read once per benchmark program. A file that cannot be
// read ends the program with its path: a benchmark over nothing measures nothing.
#include "ZeltoCore/TLEParser.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

[[noreturn]] inline void failAsset(const std::filesystem::path& path) {
    std::fprintf(stderr, "benchmark asset missing or unreadable: %s\n", path.c_str());
    std::exit(EXIT_FAILURE);
}

inline std::string readAsset(const std::string& relative) {
    const std::filesystem::path path = std::filesystem::path(ZELTO_ASSETS_DIR) / relative;
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in) failAsset(path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) failAsset(path);
    return text.str();
}

// The 16,126 element sets of tle/active.tle.
inline const std::vector<zelto::TLEElements>& activeSets() {
    static const std::vector<zelto::TLEElements> sets = zelto::TLEParser::parse(readAsset("tle/active.tle"));
    return sets;
}

} // namespace bench
