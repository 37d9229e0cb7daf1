/*
 * Checks that parseDouble and parseInt64 accept a number only when it fills the whole string,
 * whatever the process locale. It also checks that trimming, line splitting and character counting
 * work on UTF-8 characters rather than on bytes.
 */
#include "ZeltoCore/TextParsing.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace text = zelto::text;

TEST(TextParsing, WholeTextDoubles) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Any leading or trailing space or extra text gives none, as does a comma; hex, a bare
    // trailing point and overflow to infinity are accepted.
    const Case cases[] = {
        {"1.5", 1.5},     {"-2", -2.0},          {"+3.25", 3.25}, {".5", 0.5},       {"1e3", 1000.0},
        {"0x10", 16.0},   {"", std::nullopt},    {"1.5x", std::nullopt},             {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"1,5", std::nullopt}, {"0.", 0.0}, {"-", std::nullopt}, {"+-1", std::nullopt},
        {"1e999", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::parseDouble(c.text), c.value);
    }
    EXPECT_TRUE(std::isnan(text::parseDouble("nan").value()));
}

TEST(TextParsing, WholeTextIntegers) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // Overflow gives none: the int64 maximum parses, and one more does not.
    const Case cases[] = {
        {"25544", 25544}, {"+7", 7}, {"-7", -7}, {"007", 7}, {"", std::nullopt}, {"+", std::nullopt},
        {"1 2", std::nullopt}, {"A5544", std::nullopt}, {"1.0", std::nullopt}, {"+-1", std::nullopt},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::parseInt64(c.text), c.value);
    }
}

TEST(TextParsing, NumbersIgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    // A hex float takes the strtod path, which reads the C library's locale, yet under de_DE it
    // must still give 3.0.
    const auto dot = text::parseDouble("0x1.8p1");  // strtod path
    const auto plus = text::parseDouble("+1.25");
    const auto comma = text::parseDouble("1,25");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(dot, 3.0);
    EXPECT_EQ(plus, 1.25);
    EXPECT_EQ(comma, std::nullopt);
}

TEST(TextParsing, TrimAndSplit) {
    EXPECT_EQ(text::trimWhitespace("\t a b \u00A0\u3000"), "a b");
    EXPECT_EQ(text::trimWhitespace("\u2003x\u202F"), "x");
    EXPECT_EQ(text::trimWhitespace(" \t "), "");
    EXPECT_EQ(text::trimWhitespace("\nx\n"), "\nx\n");  // newlines are not white space here
    // \r and \n each end a line, so CRLF leaves an empty piece between them; U+2029 and vertical
    // tab split as well.
    const auto pieces = text::splitLines("a\r\nb\u2029c\u000Bd");
    const std::vector<std::string_view> expected{"a", "", "b", "c", "d"};
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(text::characterCount("a\u00E9b"), 3u);
    // Slices count characters, not bytes: indices 1 to 3 give é then b. An end past the length
    // stops at the end, and a start past it gives an empty string.
    EXPECT_EQ(text::characterSlice("a\u00E9bc", 1, 3), "\u00E9b");
    EXPECT_EQ(text::characterSlice("abc", 2, 10), "c");
    EXPECT_EQ(text::characterSlice("abc", 5, 10), "");
}
