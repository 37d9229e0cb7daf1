#include "ZeltoCore/TextCase.hpp"

#include <gtest/gtest.h>

#include <clocale>

using zelto::text::uppercased;

TEST(Uppercased, AsciiAndLettersWhoseUpperCaseIsAscii) {
    const std::pair<const char*, const char*> cases[] = {
        {"starlink-1007", "STARLINK-1007"},
        {"Gps bIIf-1 (prn 25)", "GPS BIIF-1 (PRN 25)"},
        {"\xC4\xB1ridium", "IRIDIUM"},             // dotless i
        {"glona\xC5\xBFs", "GLONASS"},             // long s
        {"stra\xC3\x9F" "e", "STRASSE"},          // sharp s
        {"\xEF\xAC\x81ngal \xEF\xAC\x86", "FINGAL ST"},  // ligatures
        // Upper case is an ASCII letter beside a mark: the letter can complete a pattern.
        {"noa\xE1\xBA\x9A", "NOAA\xCA\xBE"},        // a with right half ring
        {"\xC5\x89oaa", "\xCA\xBCNOAA"},             // n preceded by apostrophe
        {"plane\xE1\xBA\x97", "PLANET\xCC\x88"},    // t with diaeresis
        {"\xC7\xB0 \xE1\xBA\x96 \xE1\xBA\x98 \xE1\xBA\x99",
         "J\xCC\x8C H\xCC\xB1 W\xCC\x8A Y\xCC\x8A"},
        {"caf\xC3\xA9 \xCE\xB1", "CAF\xC3\xA9 \xCE\xB1"},  // other letters kept
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"", ""},
        {"\xC4", "\xC4"},  // a cut-off sequence is kept as it is
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(uppercased(in), out) << in;
}

TEST(Uppercased, IgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
        EXPECT_EQ(uppercased("iridium"), "IRIDIUM");
    }
    std::setlocale(LC_ALL, saved.c_str());
}
