#pragma once

// Element-set (TLE) lines written field by field in their fixed columns, with
// correct checksums, so a test set can be varied one field at a time. A field
// that does not fit its columns throws std::invalid_argument (a test's mistake).
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

struct TleFields {
    std::string name = "TEST SAT";
    int catalogue = 90001;
    std::optional<int> catalogueLine2;  // line 2's number when it should differ
    char classification = 'U';
    std::string designator = "26001A";  // columns 10-17
    int epochYear = 26;                 // two digits
    double epochDay = 204.5;            // day of year with fraction
    double meanMotionDot = 0.00012;     // rev/day^2, written ".00012000"
    double meanMotionDDot = 0;          // rev/day^3, written in exponent form
    double bstar = 0.21e-3;             // written " 21000-3"
    char ephemerisType = '0';           // ' ' leaves it blank
    int elementNumber = 999;
    double inclination = 51.64;  // degrees
    double raan = 120.0;         // degrees
    double eccentricity = 0.0004;
    double argOfPerigee = 90.0;  // degrees
    double meanAnomaly = 270.0;  // degrees
    double meanMotion = 15.5;    // revolutions per day
    int revolutionNumber = 10000;
};

// The check digit of a line: its first 68 columns' digits, each '-' as 1, modulo 10.
inline char tleChecksum(std::string_view line) {
    int sum = 0;
    for (char c : line.substr(0, 68)) {
        if (c >= '0' && c <= '9') sum += c - '0';
        else if (c == '-') sum += 1;
    }
    return static_cast<char>('0' + sum % 10);
}

namespace tle_detail {

template <class... Args>
std::string format(std::size_t width, const char* what, const char* pattern, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    if (n < 0 || static_cast<std::size_t>(n) != width)
        throw std::invalid_argument(std::string("TLE field ") + what + " does not fit its " + std::to_string(width) +
                                    " columns");
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A whole number of exactly `width` digits, zero-padded or right-aligned.
inline std::string integer(long long value, std::size_t width, bool zeroPadded, const char* what) {
    if (value < 0) throw std::invalid_argument(std::string("TLE field ") + what + " must not be negative");
    return format(width, what, zeroPadded ? "%0*lld" : "%*lld", static_cast<int>(width), value);
}

// Sign and eight decimals without the leading zero: " .00012000", "-.00002182".
inline std::string leadingDecimal(double value, const char* what) {
    const std::string digits = format(10, what, "%10.8f", std::fabs(value));  // "0.00012000"
    if (digits[0] != '0') throw std::invalid_argument(std::string("TLE field ") + what + " must lie within ±1");
    return (value < 0 ? "-" : " ") + digits.substr(1);
}

// Sign, five mantissa digits with the decimal point assumed before them, and
// a one-digit power of ten: 0.21e-3 is " 21000-3", 0 is " 00000-0".
inline std::string exponentForm(double value, const char* what) {
    if (value == 0) return " 00000-0";
    const double magnitude = std::fabs(value);
    int exponent = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    long long mantissa = std::llround(magnitude / std::pow(10.0, exponent) * 1e5);
    if (mantissa >= 100000) {
        mantissa /= 10;
        ++exponent;
    } else if (mantissa < 10000) {
        mantissa = std::llround(magnitude / std::pow(10.0, exponent - 1) * 1e5);
        --exponent;
    }
    if (exponent < -9 || exponent > 9)
        throw std::invalid_argument(std::string("TLE field ") + what + " is out of the exponent form's range");
    return std::string(1, value < 0 ? '-' : ' ') + format(5, what, "%05lld", mantissa) + (exponent < 0 ? '-' : '+') +
           static_cast<char>('0' + std::abs(exponent));
}

inline std::string withChecksum(std::string line) {
    if (line.size() != 68) throw std::logic_error("TLE line built to " + std::to_string(line.size()) + " columns");
    return line + tleChecksum(line);
}

} // namespace tle_detail

// Line 1, 69 columns.
inline std::string tleLine1(const TleFields& f) {
    using namespace tle_detail;
    if (f.designator.size() > 8) throw std::invalid_argument("TLE field designator does not fit its 8 columns");
    std::string line = "1 " + integer(f.catalogue, 5, true, "catalogue") + f.classification + ' ' +
                       format(8, "designator", "%-8s", f.designator.c_str()) + ' ' +
                       integer(f.epochYear, 2, true, "epochYear") + format(12, "epochDay", "%012.8f", f.epochDay) +
                       ' ' + leadingDecimal(f.meanMotionDot, "meanMotionDot") + ' ' +
                       exponentForm(f.meanMotionDDot, "meanMotionDDot") + ' ' + exponentForm(f.bstar, "bstar") + ' ' +
                       f.ephemerisType + ' ' + integer(f.elementNumber, 4, false, "elementNumber");
    return withChecksum(std::move(line));
}

// Line 2, 69 columns.
inline std::string tleLine2(const TleFields& f) {
    using namespace tle_detail;
    if (!(f.eccentricity >= 0 && f.eccentricity < 1))
        throw std::invalid_argument("TLE field eccentricity must lie in [0, 1)");
    const long long eccentricityDigits = std::llround(f.eccentricity * 1e7);
    std::string line = "2 " + integer(f.catalogueLine2.value_or(f.catalogue), 5, true, "catalogue") + ' ' +
                       format(8, "inclination", "%8.4f", f.inclination) + ' ' +
                       format(8, "raan", "%8.4f", f.raan) + ' ' +
                       format(7, "eccentricity", "%07lld", eccentricityDigits) + ' ' +
                       format(8, "argOfPerigee", "%8.4f", f.argOfPerigee) + ' ' +
                       format(8, "meanAnomaly", "%8.4f", f.meanAnomaly) + ' ' +
                       format(11, "meanMotion", "%11.8f", f.meanMotion) +
                       integer(f.revolutionNumber, 5, false, "revolutionNumber");
    return withChecksum(std::move(line));
}

// The name line and both element lines, each ended by "\n".
inline std::string tleText(const TleFields& f) { return f.name + "\n" + tleLine1(f) + "\n" + tleLine2(f) + "\n"; }

} // namespace testsupport
