/*
 * Reads the international designator from character columns 9 to 17 of line one, and derives a
 * launch year from its first two digits.
 */
#include "ZeltoCore/TLEElements.hpp"

#include "ZeltoCore/TextParsing.hpp"

namespace zelto {

std::string TLEElements::internationalDesignator() const {
    // A line too short to hold the designator gives an empty string, which then yields no launch
    // year.
    if (text::characterCount(line1) < 17) return {};
    return std::string(text::trimWhitespace(text::characterSlice(line1, 9, 17)));
}

std::optional<int> TLEElements::launchYear() const {
    const std::string designator = internationalDesignator();
    if (text::characterCount(designator) < 2) return std::nullopt;
    const auto value = text::parseInt64(text::characterSlice(designator, 0, 2));
    if (!value) return std::nullopt;
    const int yy = static_cast<int>(*value);
    // Two-digit years below 57 belong to the 2000s: "98067A" gives 1998 and "23001A" gives 2023.
    return yy < 57 ? 2000 + yy : 1900 + yy;
}

} // namespace zelto
