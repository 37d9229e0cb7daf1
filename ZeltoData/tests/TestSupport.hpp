/*
 * Builds three-line TLE text for made-up satellites and parses it back into elements for tests.
 */
#pragma once

#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/TLEParser.hpp"
#include "TestSupport/TempDir.hpp"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace zelto::testing_support {

// Three TLE lines of a made-up satellite, in the fixed columns the parser reads.
inline std::string tleText(const std::string& name, long norad, double epochDay = 200.5, double inclination = 53.0) {
    char line1[80], line2[80];
    // The epoch year is fixed at 26, and the day is printed 12 wide, so 200.5 becomes
    // "200.50000000".
    std::snprintf(line1, sizeof line1, "1 %05ldU 20001A   26%012.8f  .00001000  00000-0  10000-3 0  9990", norad,
                  epochDay);
    // The catalogue number is zero-padded to five digits, so 900 becomes "00900".
    std::snprintf(line2, sizeof line2, "2 %05ld %8.4f 120.0000 0001000  90.0000 270.0000 15.00000000 10000", norad,
                  inclination);
    return name + "\n" + line1 + "\n" + line2 + "\n";
}

inline TLEElements elements(const std::string& name, long norad, double epochDay = 200.5) {
    auto parsed = TLEParser::parse(tleText(name, norad, epochDay));
    // Any text that does not yield exactly one set throws, so a test fails loudly instead of
    // running on bad data.
    if (parsed.size() != 1) throw std::logic_error("test element set did not parse");
    return parsed.front();
}

using testsupport::TempDir;

} // namespace zelto::testing_support
