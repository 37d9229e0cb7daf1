#pragma once

// Element sets as the core reads them, for the tests of the core and of the
// modules above it (target ZeltoTestSupportCore).
#include "TestSupport/Assets.hpp"
#include "TestSupport/TleLines.hpp"

#include "ZeltoCore/TLEElements.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace testsupport {

// The set the parser reads from the built lines; a set it refuses fails the
// test and gives an empty set.
inline zelto::TLEElements elementsOf(const TleFields& fields) {
    const auto sets = zelto::TLEParser::parse(tleText(fields));
    EXPECT_EQ(sets.size(), 1u) << "the parser refused the test set:\n" << tleText(fields);
    return sets.empty() ? zelto::TLEElements{} : sets.front();
}

// Every set of a TLE file of the shared raw data ("tle/active.tle").
inline std::vector<zelto::TLEElements> assetElementSets(std::string_view relative) {
    return zelto::TLEParser::parse(readAsset(relative));
}

} // namespace testsupport
