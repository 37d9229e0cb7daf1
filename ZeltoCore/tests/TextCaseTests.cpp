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
