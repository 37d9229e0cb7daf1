#pragma once

#include "ZeltoCore/TLEElements.hpp"

#include <string_view>
#include <vector>

// Reads TLE text: lenient about the text around the sets, strict about the
// fields. Unreadable sets are left out silently; the result keeps text order.
namespace zelto::TLEParser {

std::vector<TLEElements> parse(std::string_view text);

} // namespace zelto::TLEParser
