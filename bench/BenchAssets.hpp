#pragma once

// The shared raw data, read once per benchmark program.
#include "ZeltoCore/TLEParser.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string readAsset(const std::string& relative) {
    std::ifstream in(std::string(ZELTO_ASSETS_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The 16,126 element sets of tle/active.tle.
inline const std::vector<zelto::TLEElements>& activeSets() {
    static const std::vector<zelto::TLEElements> sets = zelto::TLEParser::parse(readAsset("tle/active.tle"));
    return sets;
}

} // namespace bench
