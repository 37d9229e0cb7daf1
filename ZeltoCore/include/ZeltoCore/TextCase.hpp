#pragma once

#include <string>
#include <string_view>

namespace zelto::text {

// Upper case for name matching, independent of the process locale: ASCII
// letters, plus the letters whose upper case holds ASCII letters (dotless
// i -> I, long s -> S, sharp s -> SS, the Latin ff/fi/fl/ffi/ffl/st ligatures,
// and seven letters whose upper case is an ASCII letter beside a mark). Every
// other character is kept as it is, so ASCII patterns match as they would on
// fully upper-cased text.
std::string uppercased(std::string_view s);

} // namespace zelto::text
