/*
 * Feeds TLEParser::parse text built round one ISS element set, edited column by column, and checks
 * which sets survive, how names attach to element lines, and how each field, the epoch and the
 * designator are read. withColumns and parseOne let a case change one field and expect exactly one
 * set back. Further cases run under a comma-decimal locale and over the whole shipped catalogue.
 */
#include "ZeltoCore/TLEParser.hpp"

#include "TestSupport/Assets.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using zelto::Date;
using zelto::TLEElements;
namespace TLEParser = zelto::TLEParser;

namespace {

const std::string kName = "ISS (ZARYA)";
const std::string kLine1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
const std::string kLine2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

// Replaces columns [from, from + text.size()) of a line.
std::string withColumns(std::string line, size_t from, const std::string& text) {
    // replace overwrites text.size() characters in place, so the line keeps its length unless the
    // edit runs past the end.
    return line.replace(from, text.size(), text);
}

TLEElements parseOne(const std::string& l1, const std::string& l2, const std::string& name = kName) {
    // A name line is always prepended, so a case that edits only element lines still forms a
    // three-line set.
    auto sets = TLEParser::parse(name + "\n" + l1 + "\n" + l2 + "\n");
    EXPECT_EQ(sets.size(), 1u);
    // Returns a default set when parsing drops the input, so the field checks still run and fail
    // visibly after the count check.
    return sets.empty() ? TLEElements{} : sets.front();
}

} // namespace

TEST(TLEParser, ReadsEveryFieldOfTheISSSet) {
    const TLEElements e = parseOne(kLine1, kLine2);
    EXPECT_EQ(e.noradID, 25544);
    EXPECT_EQ(e.id(), 25544);
    EXPECT_EQ(e.name, kName);
    EXPECT_EQ(e.line1, kLine1);
    EXPECT_EQ(e.line2, kLine2);
    // epochYear keeps the two-digit year as written; epoch holds the expanded date.
    EXPECT_EQ(e.epochYear, 8);
    EXPECT_DOUBLE_EQ(e.epochDay, 264.51782528);
    EXPECT_DOUBLE_EQ(e.inclination, 51.6416);
    EXPECT_DOUBLE_EQ(e.raan, 247.4627);
    EXPECT_DOUBLE_EQ(e.eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(e.argOfPerigee, 130.5360);
    EXPECT_DOUBLE_EQ(e.meanAnomaly, 325.0288);
    EXPECT_DOUBLE_EQ(e.meanMotion, 15.72125391);
    EXPECT_NEAR(e.bstar, -0.11606e-4, 1e-18);
    // 2008-09-20 12:25:40.104 UTC
    const auto c = e.epoch.utcComponents();
    EXPECT_EQ(c.year, 2008);
    EXPECT_EQ(c.month, 9);
    EXPECT_EQ(c.day, 20);
    EXPECT_EQ(c.hour, 12);
    EXPECT_EQ(c.minute, 25);
    EXPECT_NEAR(c.second, 40.104, 1e-3);
    EXPECT_EQ(e.internationalDesignator(), "98067A");
    EXPECT_EQ(e.launchYear(), 1998);
}

TEST(TLEParser, LineLayoutsAndStrayLines) {
    const std::string set3 = kName + "\n" + kLine1 + "\n" + kLine2 + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"two-line set", kLine1 + "\n" + kLine2, {"Unknown"}},
        {"three-line set", set3, {kName}},
        {"CRLF, blank lines, padding", "\r\n  " + kName + "  \r\n\r\n\t" + kLine1 + " \r\n" + kLine2 + "\r\n\r\n",
         {kName}},
        {"Unicode line separators", kName + "\u2028" + kLine1 + "\u0085" + kLine2, {kName}},
        {"name without element lines", "LONELY\n" + set3, {kName}},
        {"name with only line 1", "LONELY\n" + kLine1 + "\n" + set3, {kName}},
        {"line 1 without line 2", kLine1 + "\n" + set3, {kName}},
        {"lone line 2", kLine2 + "\n" + set3, {kName}},
        {"name too near the end", set3 + "TRAILING\n" + kLine1, {kName}},
        {"two sets mixed", kLine1 + "\n" + kLine2 + "\n" + set3, {"Unknown", kName}},
        {"duplicates kept", set3 + set3, {kName, kName}},
        {"no sets", "hello\nworld\n", {}},
        {"empty", "", {}},
        {"leading zero name kept", "0 ISS\n" + kLine1 + "\n" + kLine2, {"0 ISS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sets = TLEParser::parse(c.text);
        ASSERT_EQ(sets.size(), c.names.size());
        for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(sets[i].name, c.names[i]);
    }
}

TEST(TLEParser, FieldsThatDropTheSet) {
    struct Case {
        const char* what;
        std::string line1, line2;
        bool kept;
    };
    // Lines need at least 69 characters but may be longer. Disagreeing catalogue numbers and a
    // wrong checksum are accepted. An alpha-5 id, an unreadable or blank required number and a
    // negative eccentricity drop the set, while a bad B* only affects its own field.
    const Case cases[] = {
        {"line 1 of 68 characters", kLine1.substr(0, 68), kLine2, false},
        {"line 2 of 68 characters", kLine1, kLine2.substr(0, 68), false},
        {"line 1 of 70 characters", kLine1 + "X", kLine2, true},
        {"alpha-5 catalogue number", withColumns(kLine1, 2, "A5544"), kLine2, false},
        {"catalogue numbers disagree", kLine1, withColumns(kLine2, 2, "99999"), true},
        {"wrong checksum", withColumns(kLine1, 68, "0"), kLine2, true},
        {"letter in inclination", kLine1, withColumns(kLine2, 8, " 51.64x6"), false},
        {"blank mean motion", kLine1, withColumns(kLine2, 52, "           "), false},
        {"blank epoch day", withColumns(kLine1, 20, "            "), kLine2, false},
        {"inner space in year", withColumns(kLine1, 18, "0 "), kLine2, true},  // trimmed to "0"
        {"unreadable B* keeps the set", withColumns(kLine1, 53, "abcdefgh"), kLine2, true},
        {"negative eccentricity", kLine1, withColumns(kLine2, 26, "-000001"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TLEParser::parse(c.line1 + "\n" + c.line2).size(), c.kept ? 1u : 0u);
    }
}

TEST(TLEParser, EccentricityAndBStarFields) {
    struct Ecc {
        const char* field;
        double value;
    };
    // Eccentricity is seven digits with an implied leading decimal point; a blank field reads as
    // zero.
    for (const Ecc& c : {Ecc{"0001234", 0.0001234}, Ecc{"       ", 0.0}, Ecc{"9999999", 0.9999999}}) {
        SCOPED_TRACE(c.field);
        EXPECT_DOUBLE_EQ(parseOne(kLine1, withColumns(kLine2, 26, c.field)).eccentricity, c.value);
    }
    struct BStar {
        const char* field;  // eight characters, columns 54-61
        double value;
    };
    // B* is a sign, five mantissa digits with an implied leading point, and a signed exponent
    // digit: -12345-4 is -0.12345e-4 and +12345+1 is 1.2345. An unreadable mantissa gives 0.
    const BStar bstars[] = {
        {" 12345-4", 0.12345e-4}, {"-12345-4", -0.12345e-4}, {" 00000+0", 0.0}, {" 00000-0", 0.0},
        {"   12345", 0.12345},    {"+12345+1", 1.2345},      {"        ", 0.0}, {" 1234x-4", 0.0},
        {" 12345-x", 0.12345},  // unreadable exponent counts as 0
    };
    for (const auto& c : bstars) {
        SCOPED_TRACE(c.field);
        EXPECT_NEAR(parseOne(withColumns(kLine1, 53, c.field), kLine2).bstar, c.value, 1e-15);
    }
}

TEST(TLEParser, EpochYearPivotAndDays) {
    struct Case {
        const char* yearDay;  // columns 19-32
        int64_t year, month, day, hour;
    };
    // Two-digit years 57 to 99 map to the 1900s and 00 to 56 to the 2000s. Day 1.0 is midnight on
    // 1 January, so day 0 is 31 December of the year before, and day 366 of leap year 2024 is its
    // 31 December.
    const Case cases[] = {
        {"57001.00000000", 1957, 1, 1, 0},  {"56001.00000000", 2056, 1, 1, 0},
        {"00001.00000000", 2000, 1, 1, 0},  {"99001.50000000", 1999, 1, 1, 12},
        {"24000.00000000", 2023, 12, 31, 0}, {"24366.00000000", 2024, 12, 31, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yearDay);
        const auto e = parseOne(withColumns(kLine1, 18, c.yearDay), kLine2);
        const auto u = e.epoch.utcComponents();
        EXPECT_EQ(u.year, c.year);
        EXPECT_EQ(u.month, c.month);
        EXPECT_EQ(u.day, c.day);
        EXPECT_EQ(u.hour, c.hour);
    }
}

TEST(TLEElements, DesignatorLaunchYearAndEquality) {
    struct Case {
        const char* designator;  // columns 10-17
        std::string expected;
        std::optional<int> year;
    };
    // The designator is columns 10-17, trimmed. launchYear applies the same 57 pivot to its first
    // two characters and gives none when they are missing or are not digits.
    const Case cases[] = {
        {"98067A  ", "98067A", 1998}, {"23001B  ", "23001B", 2023}, {"        ", "", std::nullopt},
        {"5       ", "5", std::nullopt}, {"X1234A  ", "X1234A", std::nullopt}, {"57001A  ", "57001A", 1957},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.designator);
        const auto e = parseOne(withColumns(kLine1, 9, c.designator), kLine2);
        EXPECT_EQ(e.internationalDesignator(), c.expected);
        EXPECT_EQ(e.launchYear(), c.year);
    }
    // A line too short to reach the designator columns gives an empty designator rather than
    // failing.
    TLEElements shortLine;
    shortLine.line1 = "1 25544U 98";
    EXPECT_EQ(shortLine.internationalDesignator(), "");

    const TLEElements a = parseOne(kLine1, kLine2);
    TLEElements b = a;
    EXPECT_EQ(a, b);
    b.bstar = 1.0;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    TLEElements n = a;
    n.meanMotion = std::nan("");
    // Equality compares the fields as doubles, so a NaN field makes a set unequal to itself.
    EXPECT_NE(n, n);
}

TEST(TLEParser, IgnoresACommaDecimalLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // The test is skipped when the locale is not installed; otherwise the saved locale comes back
    // right after parsing, before the checks.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const auto e = parseOne(kLine1, kLine2);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_DOUBLE_EQ(e.inclination, 51.6416);
    EXPECT_DOUBLE_EQ(e.epochDay, 264.51782528);
    EXPECT_NEAR(e.bstar, -0.11606e-4, 1e-18);
}

TEST(TLEParser, ReadsAllShippedActiveSets) {
    const auto sets = TLEParser::parse(testsupport::readAsset("tle/active.tle"));
    // The shipped catalogue yields 16126 sets, and each must have a finite epoch and a positive
    // mean motion.
    EXPECT_EQ(sets.size(), 16126u);
    for (const auto& e : sets) {
        ASSERT_TRUE(std::isfinite(e.epoch.timeIntervalSinceReferenceDate)) << e.name;
        ASSERT_GT(e.meanMotion, 0.0) << e.name;
    }
}
