/*
 * Turns text holding two-line or three-line element sets into TLEElements. parse keeps only
 * trimmed, non-empty lines and walks them. A "1 " line followed by a "2 " line is a set named
 * Unknown, and a name line followed by such a pair is a named set. Anything else is skipped one
 * line at a time. parseElementSet reads fixed character columns and rejects the set when any
 * required field fails to parse, while B* reads as 0 when it cannot be read.
 */
#include "ZeltoCore/TLEParser.hpp"

#include "ZeltoCore/TextParsing.hpp"

#include <cmath>
#include <string>

namespace zelto::TLEParser {
namespace {

using text::parseDouble;
using text::parseInt64;
using text::trimWhitespace;

bool isASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Character columns [from, to) of a line; byte slicing when the line is ASCII.
struct Columns {
    std::string_view line;
    bool ascii;
    // ASCII is checked once per line, so the common case slices bytes rather than counting
    // characters.
    explicit Columns(std::string_view l) : line(l), ascii(isASCII(l)) {}
    size_t count() const { return ascii ? line.size() : text::characterCount(line); }
    std::string_view operator()(size_t from, size_t to) const {
        // Callers keep from and to within count; parseElementSet checks both lines for 69
        // characters before slicing.
        return ascii ? line.substr(from, to - from) : text::characterSlice(line, from, to);
    }
};

// "0." followed by the field, without a heap allocation for TLE-sized fields.
std::optional<double> parseImpliedDecimal(std::string_view field) {
    char buffer[64];
    // A field too long for the stack buffer takes the allocating path and gives the same result.
    if (field.size() + 2 > sizeof buffer) return parseDouble(std::string("0.") + std::string(field));
    buffer[0] = '0';
    buffer[1] = '.';
    field.copy(buffer + 2, field.size());
    return parseDouble(std::string_view(buffer, field.size() + 2));
}

// B* uses an implied decimal point and an exponent. Trace for "-11606-4": sign -1, s = "11606-4",
// the last sign sits at 5, exponent -4, mantissa 0.11606, result -1.1606e-5.
double parseBStar(std::string_view field) {
    std::string_view s = trimWhitespace(field);
    if (s.empty()) return 0.0;
    double sign = 1.0;
    if (s.front() == '-') {
        sign = -1.0;
        s.remove_prefix(1);
    } else if (s.front() == '+') {
        s.remove_prefix(1);
    }
    double exponent = 0.0;
    std::string_view mantissaText = s;
    // The last sign character marks the exponent; the leading sign was already removed, so a field
    // without an exponent sign keeps exponent 0.
    const size_t k = s.find_last_of("+-");
    if (k != std::string_view::npos) {
        // An unreadable exponent counts as 0, not as a failure.
        exponent = parseDouble(s.substr(k)).value_or(0.0);
        mantissaText = s.substr(0, k);
    }
    const auto mantissa = parseImpliedDecimal(mantissaText);
    if (!mantissa) return 0.0;
    return sign * *mantissa * std::pow(10.0, exponent);
}

Date epochToDate(int64_t year, double day) {
    // Day 1.0 is midnight on 1 January, hence the minus one. Example: year 24, day 1.5 gives
    // 2024-01-01 12:00 UTC; year 57 gives 1957.
    const int64_t fullYear = year > 56 ? 1900 + year : 2000 + year;
    return Date::fromUTC(fullYear, 1, 1) + (day - 1.0) * 86400.0;
}

std::optional<TLEElements> parseElementSet(std::string_view name, std::string_view line1, std::string_view line2) {
    const Columns c1(line1), c2(line2);
    // 69 characters is the length of a full element line; shorter lines cannot hold every column
    // read below.
    if (c1.count() < 69 || c2.count() < 69) return std::nullopt;
    const auto field = [](const Columns& c, size_t from, size_t to) { return trimWhitespace(c(from, to)); };

    const auto norad = parseInt64(field(c1, 2, 7));
    if (!norad) return std::nullopt;
    const auto epochYear = parseInt64(field(c1, 18, 20));
    if (!epochYear) return std::nullopt;
    const auto epochDay = parseDouble(field(c1, 20, 32));
    if (!epochDay) return std::nullopt;
    // The raw B* columns are passed untrimmed because parseBStar trims them itself.
    const double bstar = parseBStar(c1(53, 61));
    const auto inclination = parseDouble(field(c2, 8, 16));
    if (!inclination) return std::nullopt;
    const auto raan = parseDouble(field(c2, 17, 25));
    if (!raan) return std::nullopt;
    // Eccentricity has an implied leading decimal point: "0006703" reads as 0.0006703.
    const auto eccentricity = parseImpliedDecimal(field(c2, 26, 33));
    if (!eccentricity) return std::nullopt;
    const auto argOfPerigee = parseDouble(field(c2, 34, 42));
    if (!argOfPerigee) return std::nullopt;
    const auto meanAnomaly = parseDouble(field(c2, 43, 51));
    if (!meanAnomaly) return std::nullopt;
    const auto meanMotion = parseDouble(field(c2, 52, 63));
    if (!meanMotion) return std::nullopt;

    return TLEElements{*norad,
                       std::string(trimWhitespace(name)),
                       std::string(line1),
                       std::string(line2),
                       epochToDate(*epochYear, *epochDay),
                       *inclination,
                       *raan,
                       *eccentricity,
                       *argOfPerigee,
                       *meanAnomaly,
                       *meanMotion,
                       bstar,
                       *epochYear,
                       *epochDay};
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

std::vector<TLEElements> parse(std::string_view input) {
    std::vector<std::string_view> lines;
    for (auto piece : text::splitLines(input)) {
        piece = trimWhitespace(piece);
        if (!piece.empty()) lines.push_back(piece);
    }
    std::vector<TLEElements> result;
    result.reserve(lines.size() / 3 + 1);
    const auto append = [&](std::optional<TLEElements> set) {
        if (set) result.push_back(std::move(*set));
    };
    const size_t n = lines.size();
    size_t i = 0;
    while (i < n) {
        const bool isLine1 = startsWith(lines[i], "1 ");
        // A pair of element lines is checked first, so a name line is only needed when the current
        // line is not an element line.
        if (isLine1 && i + 1 < n && startsWith(lines[i + 1], "2 ")) {
            append(parseElementSet("Unknown", lines[i], lines[i + 1]));
            i += 2;
        } else if (isLine1 || startsWith(lines[i], "2 ")) {
            i += 1;  // stray element line
        } else if (i + 2 < n && startsWith(lines[i + 1], "1 ") && startsWith(lines[i + 2], "2 ")) {
            append(parseElementSet(lines[i], lines[i + 1], lines[i + 2]));
            i += 3;
        } else {
            i += 1;  // a name line without both element lines behind it
        }
    }
    return result;
}

} // namespace zelto::TLEParser
