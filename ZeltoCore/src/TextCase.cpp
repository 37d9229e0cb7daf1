#include "ZeltoCore/TextCase.hpp"

namespace zelto::text {
namespace {

struct Fold {
    std::string_view utf8;
    std::string_view upper;
};

// Characters outside ASCII whose full upper case is ASCII.
constexpr Fold kFolds[] = {
    {"\xC4\xB1", "I"},        // U+0131 dotless i
    {"\xC5\xBF", "S"},        // U+017F long s
    {"\xC3\x9F", "SS"},       // U+00DF sharp s
    {"\xEF\xAC\x80", "FF"},   // U+FB00
    {"\xEF\xAC\x81", "FI"},   // U+FB01
    {"\xEF\xAC\x82", "FL"},   // U+FB02
    {"\xEF\xAC\x83", "FFI"},  // U+FB03
    {"\xEF\xAC\x84", "FFL"},  // U+FB04
    {"\xEF\xAC\x85", "ST"},   // U+FB05
    {"\xEF\xAC\x86", "ST"},   // U+FB06
    // Upper case is an ASCII letter with a mark beside it; the letter still
    // takes part in the ASCII patterns.
    {"\xC5\x89", "\xCA\xBCN"},         // U+0149 -> U+02BC N
    {"\xC7\xB0", "J\xCC\x8C"},         // U+01F0 -> J U+030C
    {"\xE1\xBA\x96", "H\xCC\xB1"},    // U+1E96 -> H U+0331
    {"\xE1\xBA\x97", "T\xCC\x88"},    // U+1E97 -> T U+0308
    {"\xE1\xBA\x98", "W\xCC\x8A"},    // U+1E98 -> W U+030A
    {"\xE1\xBA\x99", "Y\xCC\x8A"},    // U+1E99 -> Y U+030A
    {"\xE1\xBA\x9A", "A\xCA\xBE"},    // U+1E9A -> A U+02BE
};

} // namespace

std::string uppercased(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            ++i;
            continue;
        }
        bool folded = false;
        for (const Fold& f : kFolds) {
            if (s.substr(i, f.utf8.size()) == f.utf8) {
                out.append(f.upper);
                i += f.utf8.size();
                folded = true;
                break;
            }
        }
        if (!folded) out.push_back(s[i++]);
    }
    return out;
}

} // namespace zelto::text
