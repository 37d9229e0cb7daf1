#pragma once

#include <string>
#include <string_view>

namespace zelto::text {

// Upper case for name matching, independent of the process locale: ASCII
// letters, plus the letters whose upper case is plain ASCII (dotless i -> I,
// long s -> S, sharp s -> SS, the Latin ff/fi/fl/ffi/ffl/st ligatures). Every
// other character is kept as it is, so ASCII patterns match as they would on
// fully upper-cased text.
std::string uppercased(std::string_view s);

} // namespace zelto::text
