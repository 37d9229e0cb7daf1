// The test element-set builder: known published lines come out column for
// column, and whatever it writes the core's parser reads back.
#include "TestSupport/ElementSets.hpp"
#include "TestSupport/TleLines.hpp"

#include "ZeltoCore/TLEParser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using testsupport::TleFields;
using testsupport::tleChecksum;
using testsupport::tleLine1;
using testsupport::tleLine2;

namespace {

// The fields of a published ISS element set, so the builder's output can be checked against known
// lines.
TleFields iss() {
    TleFields f;
    f.name = "ISS (ZARYA)";
    f.catalogue = 25544;
    f.designator = "98067A";
    f.epochYear = 8;
    f.epochDay = 264.51782528;
    f.meanMotionDot = -0.00002182;
    f.bstar = -0.11606e-4;
    f.elementNumber = 292;
    f.inclination = 51.6416;
    f.raan = 247.4627;
    f.eccentricity = 0.0006703;
    f.argOfPerigee = 130.5360;
    f.meanAnomaly = 325.0288;
    f.meanMotion = 15.72125391;
    f.revolutionNumber = 56353;
    return f;
}

} // namespace

TEST(TleLines, WritesPublishedLinesColumnForColumn) {
    // The element number 292 fills columns 65-68; the final 7 is the checksum.
    EXPECT_EQ(tleLine1(iss()), "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927");
    EXPECT_EQ(tleLine2(iss()), "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537");
    // The defaults: a low orbit at 23 July 2026, 12:00 UTC.
    EXPECT_EQ(tleLine1(TleFields{}), "1 90001U 26001A   26204.50000000  .00012000  00000-0  21000-3 0  9997");
    EXPECT_EQ(tleLine2(TleFields{}), "2 90001  51.6400 120.0000 0004000  90.0000 270.0000 15.50000000100005");
    // The name, then the two lines, each ending in a newline.
    EXPECT_EQ(testsupport::tleText(iss()), "ISS (ZARYA)\n" + tleLine1(iss()) + "\n" + tleLine2(iss()) + "\n");
}

// Each digit adds its value and each '-' adds 1, mod 10. For example "1 2 3" gives 6, "---" gives
// 3, and "99999" gives 45, so 5.
TEST(TleLines, ChecksumCountsDigitsAndMinusSigns) {
    struct Case {
        const char* line;
        char expected;
    };
    const Case cases[] = {
        {"", '0'},
        {"1 2 3", '6'},
        {"--- + ABC", '3'},              // a minus counts 1, a plus and letters nothing
        {"99999", '5'},
        {"1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  292", '7'},
        // Only the first 68 columns count: the check digit itself does not.
        {"1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2929", '7'},
    };
    for (const auto& c : cases) EXPECT_EQ(tleChecksum(c.line), c.expected) << '"' << c.line << '"';
    // For both field sets, every line is 69 columns and ends in the checksum of its first 68.
    for (const auto& f : {TleFields{}, iss()}) {
        for (const auto& line : {tleLine1(f), tleLine2(f)}) {
            ASSERT_EQ(line.size(), 69u) << line;
            EXPECT_EQ(line.back(), tleChecksum(line)) << line;
        }
    }
}

// A set at the edges is built, parsed by the core, and checked field by field against what was
// given.
TEST(TleLines, WhatItWritesTheParserReadsBack) {
    TleFields deep;
    deep.name = "DEEP TEST";
    deep.catalogue = 7;
    deep.catalogueLine2 = 8;
    deep.classification = 'S';
    deep.designator = "";
    deep.epochYear = 99;
    deep.epochDay = 1.00000001;
    deep.meanMotionDot = -0.99999999;
    deep.meanMotionDDot = 0.12345e-5;
    deep.bstar = 0.09;
    deep.ephemerisType = ' ';
    deep.elementNumber = 0;
    deep.inclination = 0.0;
    deep.raan = 359.9999;
    deep.eccentricity = 0.9999999;
    deep.argOfPerigee = 0.0001;
    deep.meanAnomaly = 180.0;
    deep.meanMotion = 1.0027;
    deep.revolutionNumber = 0;
    for (const TleFields& f : {TleFields{}, iss(), deep}) {
        SCOPED_TRACE(f.name);
        const zelto::TLEElements e = testsupport::elementsOf(f);
        EXPECT_EQ(e.name, f.name);
        EXPECT_EQ(e.noradID, f.catalogue);
        EXPECT_EQ(e.line1, tleLine1(f));
        EXPECT_EQ(e.line2, tleLine2(f));
        EXPECT_EQ(e.epochYear, f.epochYear);
        EXPECT_DOUBLE_EQ(e.epochDay, f.epochDay);
        // B* keeps only a five-digit mantissa, so it is compared within a relative 1e-5 rather
        // than exactly.
        EXPECT_NEAR(e.bstar, f.bstar, std::fabs(f.bstar) * 1e-5);
        EXPECT_DOUBLE_EQ(e.inclination, f.inclination);
        EXPECT_DOUBLE_EQ(e.raan, f.raan);
        EXPECT_DOUBLE_EQ(e.eccentricity, f.eccentricity);
        EXPECT_DOUBLE_EQ(e.argOfPerigee, f.argOfPerigee);
        EXPECT_DOUBLE_EQ(e.meanAnomaly, f.meanAnomaly);
        EXPECT_DOUBLE_EQ(e.meanMotion, f.meanMotion);
        EXPECT_EQ(e.internationalDesignator(), f.designator);
    }
    // Index 7 is column 8, the classification.
    EXPECT_EQ(tleLine1(deep).substr(7, 1), "S");
    // Columns 34-61: -0.99999999 written as "-.99999999", 0.12345e-5 as "12345-5", and B* 0.09 as
    // "90000-1".
    EXPECT_EQ(tleLine1(deep).substr(33, 28), "-.99999999  12345-5  90000-1");
    // An ephemeris type of blank is written as given.
    EXPECT_EQ(tleLine1(deep)[62], ' ');
    EXPECT_EQ(tleLine2(deep).substr(2, 5), "00008");
}

// Values are written as a sign, five mantissa digits after an assumed decimal point, and a signed
// exponent. For example 0.21e-3 = 0.21000×10^-3 gives " 21000-3", and 1.0 = 0.1×10^1 gives "
// 10000+1".
TEST(TleLines, ExponentFieldsKeepFiveDigitsAcrossPowersOfTen) {
    struct Case {
        double value;
        const char* field;  // columns 54-61
    };
    const Case cases[] = {
        {0.0, " 00000-0"},   {1e-4, " 10000-3"},    {0.21e-3, " 21000-3"}, {-0.12345e-4, "-12345-4"},
        {0.1, " 10000+0"},   {0.5, " 50000+0"},     {1.0, " 10000+1"},     {0.099999999, " 10000+0"},
        {9.99994e-6, " 99999-5"}, {1e-9, " 10000-8"},
    };
    for (const auto& c : cases) {
        TleFields f;
        f.bstar = c.value;
        // Offset 53 with length 8 is columns 54-61 in 1-based counting.
        EXPECT_EQ(tleLine1(f).substr(53, 8), c.field) << c.value;
    }
}

// Each case pushes one default field past what its fixed-width column can hold.
TEST(TleLines, FieldsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        void (*change)(TleFields&);
    };
    const Case cases[] = {
        {"catalogue of six digits", [](TleFields& f) { f.catalogue = 100000; }},
        {"negative catalogue", [](TleFields& f) { f.catalogue = -1; }},
        {"designator of nine characters", [](TleFields& f) { f.designator = "123456789"; }},
        {"epoch day of 1000", [](TleFields& f) { f.epochDay = 1000.0; }},
        {"mean motion derivative of 1", [](TleFields& f) { f.meanMotionDot = 1.0; }},
        {"drag term of 1e10", [](TleFields& f) { f.bstar = 1e10; }},
        {"element number of 10000", [](TleFields& f) { f.elementNumber = 10000; }},
        {"inclination of 1000", [](TleFields& f) { f.inclination = 1000.0; }},
        {"eccentricity of 1", [](TleFields& f) { f.eccentricity = 1.0; }},
        {"negative eccentricity", [](TleFields& f) { f.eccentricity = -0.1; }},
        {"mean motion of 100", [](TleFields& f) { f.meanMotion = 100.0; }},
        {"revolution number of 100000", [](TleFields& f) { f.revolutionNumber = 100000; }},
    };
    for (const auto& c : cases) {
        TleFields f;
        c.change(f);
        // The block holds both lines because a field may belong to either; the first throw ends
        // the block.
        EXPECT_THROW(
            {
                tleLine1(f);
                tleLine2(f);
            },
            std::invalid_argument)
            << c.what;
    }
}
