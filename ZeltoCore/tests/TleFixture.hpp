/*
 * Builds two-line element text from a TleFields record for tests. line1 and line2 format the
 * fields into fixed-width text and append a checksum digit, and threeLines puts the name line
 * before both.
 */
#pragma once

// Element lines written field by field in the fixed TLE columns, so test sets
// can be varied one field at a time.
#include <cstdio>
#include <string>

namespace zelto::testing {

struct TleFields {
    std::string name = "TEST SAT";
    int catalogue = 90001;
    int catalogue2 = -1;  // line 2's number; -1 repeats line 1's
    int epochYear = 26;
    double epochDay = 204.5;
    std::string bstar = " 21000-3";
    char ephemerisType = '0';
    double inclination = 51.64;
    double raan = 120.0;
    int eccentricityDigits = 4000;  // 0.0004000
    double argOfPerigee = 90.0;
    double meanAnomaly = 270.0;
    double meanMotion = 15.5;
};

// Adds each digit's value and one for each minus sign in the first 68 characters, then keeps the
// last decimal digit; for example, the digits 1 and 9 plus one '-' give 11, so the result is '1'.
inline char checksum(const std::string& line) {
    int sum = 0;
    for (char c : line.substr(0, 68)) {
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') sum += 1;
    }
    return static_cast<char>('0' + sum % 10);
}

inline std::string line1(const TleFields& f) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "1 %05dU 26001A   %02d%012.8f  .00012000  00000-0 %s %c  999", f.catalogue,
                  f.epochYear, f.epochDay, f.bstar.c_str(), f.ephemerisType);
    std::string s(buf);
    return s + checksum(s);
}

inline std::string line2(const TleFields& f) {
    char buf[80];
    // %07d writes eccentricityDigits zero-padded with no decimal point, so the default 4000 is
    // written as 0004000.
    std::snprintf(buf, sizeof buf, "2 %05d %8.4f %8.4f %07d %8.4f %8.4f %11.8f10000",
                  f.catalogue2 < 0 ? f.catalogue : f.catalogue2, f.inclination, f.raan, f.eccentricityDigits,
                  f.argOfPerigee, f.meanAnomaly, f.meanMotion);
    std::string s(buf);
    return s + checksum(s);
}

inline std::string threeLines(const TleFields& f) { return f.name + "\n" + line1(f) + "\n" + line2(f) + "\n"; }

} // namespace zelto::testing
