// Reading the two element lines, and creating satellites from them.
#include "Model.hpp"

#include <charconv>
#include <cmath>

namespace platform::sgp4 {
namespace {

using namespace detail;

// Leading blanks and tabs are dropped, and trailing blanks, tabs and line ends, so "  1
// 25544U\r\n" becomes "1 25544U".
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Zero-based and half-open, so columns(line, 2, 7) gives the five characters at indexes 2 to 6. A
// start past the end gives an empty view, and substr clamps a field that runs off the end to the
// characters that exist.
std::string_view columns(std::string_view line, size_t from, size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, to - from);
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Columns as an unsigned decimal integer (blanks around it allowed).
std::optional<int64_t> readInteger(std::string_view field) {
    field = trimSpaces(field);
    // The 15-digit limit keeps the value within int64_t. Since every character is a digit, the
    // from_chars result needs no check.
    if (!isDigits(field) || field.size() > 15) return std::nullopt;
    int64_t value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

// All these powers up to 1e22 are exact doubles, which the exact-quotient readings below depend
// on.
constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Columns as a finite decimal number, locale-free. Plain fixed-point text
// of up to 15 digits is read as an integer over a power of ten: both are
// exact doubles, so the quotient is the correctly rounded value, the same
// as a full decimal conversion gives, at a fraction of the cost.
std::optional<double> readNumber(std::string_view field) {
    field = trimSpaces(field);
    if (field.empty()) return std::nullopt;
    // A leading '+' is dropped first. A following '-' then sets the sign, and the fallback path
    // below reads that '-' itself.
    if (field.front() == '+') field.remove_prefix(1);
    bool negative = false;
    size_t i = 0;
    if (i < field.size() && field[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false, simple = true;
    for (; i < field.size(); ++i) {
        const char ch = field[i];
        if (ch >= '0' && ch <= '9') {
            digits = digits * 10 + (ch - '0');
            decimals += point;
            // Past 15 digits the integer could lose exactness, so the text goes to the full
            // conversion instead.
            if (++count > 15) {
                simple = false;
                break;
            }
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            simple = false;
            break;
        }
    }
    // For example "98.7654" gives digits 987654 and decimals 4, so the result is 987654 / 1e4.
    // Text with no digits, such as "." or "-", goes to the fallback and fails there.
    if (simple && count > 0) {
        const double value = static_cast<double>(digits) / powersOfTen[decimals];
        return negative ? -value : value;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value,
                                           std::chars_format::fixed);
    // The conversion must consume the whole field, so trailing text such as "1.5x" or an exponent
    // is rejected.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Digits with an implied leading decimal point ("1859667" is 0.1859667).
// The quotient of two exact doubles rounds the same as the decimal text.
std::optional<double> readImpliedDecimal(std::string_view field) {
    field = trimSpaces(field);
    // The size limit also keeps the powersOfTen index at 15 or below.
    if (!isDigits(field) || field.size() > 15) return std::nullopt;
    int64_t digits = 0;
    std::from_chars(field.data(), field.data() + field.size(), digits);
    // For example "1859667" has seven digits, giving 1859667 / 1e7.
    return static_cast<double>(digits) / powersOfTen[field.size()];
}

// The drag term's packed form: sign, five digits with an implied decimal
// point, signed exponent digit (" 28098-4" is 0.28098e-4). All blank is zero.
std::optional<double> readPackedExponent(std::string_view field) {
    // A blank field is zero whatever its width. Otherwise the untrimmed field must be exactly 8
    // characters.
    if (trimSpaces(field).empty()) return 0.0;
    if (field.size() != 8) return std::nullopt;
    double sign = 1.0;
    if (field[0] == '-')
        sign = -1.0;
    else if (field[0] != ' ' && field[0] != '+')
        return std::nullopt;
    // The five mantissa characters are trimmed by readImpliedDecimal, so blanks around the digits
    // are allowed.
    const auto mantissa = readImpliedDecimal(field.substr(1, 5));
    if (!mantissa) return std::nullopt;
    const char expSign = field[6];
    const char expDigit = field[7];
    if ((expSign != '-' && expSign != '+' && expSign != ' ') || expDigit < '0' || expDigit > '9')
        return std::nullopt;
    // Scaled by multiplying with the power of ten, as the reference reading does.
    constexpr double negativePowersOfTen[] = {1e0,  1e-1, 1e-2, 1e-3, 1e-4,
                                              1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
    const int k = expDigit - '0';
    // For example " 28098-4" gives mantissa 0.28098 and k = 4, so the result is 0.28098 * 1e-4. A
    // blank exponent sign counts as positive.
    return sign * *mantissa * (expSign == '-' ? negativePowersOfTen[k] : powersOfTen[k]);
}

// Calendar month, day and time of a day-of-year, as the model derives its
// epoch (so the Julian date matches other implementations to the last bit;
// the whole-number parts are integer arithmetic, exact as in floating point).
double julianDateOfDayOfYear(int year, double days) {
    // Outside the calendar's range: from January 0 of the year.
    if (!(days >= 0.0 && days < 400.0)) return 367.0 * year - (7 * year) / 4 + 30 + 1721013.5 + days;
    int lmonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int dayofyr = static_cast<int>(days);
    // Only the divisible-by-four rule applies here; century years get no exception.
    if (year % 4 == 0) lmonth[1] = 29;
    int i = 1, inttemp = 0;
    // This walks the months until the day fits. For example, day 45 of a common year passes
    // January (31) and stops in February, since 45 <= 59, giving month 2 and day 14. Day 0 stays
    // in month 1 as day 0.
    while (dayofyr > inttemp + lmonth[i - 1] && i < 12) {
        inttemp = inttemp + lmonth[i - 1];
        i++;
    }
    const int mon = i;
    const int day = dayofyr - inttemp;
    // The fractional day splits into whole hours, whole minutes and the remaining seconds. This
    // matches the model's own epoch derivation, so the sum below rounds the same way.
    double temp = (days - dayofyr) * 24.0;
    const int hr = static_cast<int>(temp);
    temp = (temp - hr) * 60.0;
    const int minute = static_cast<int>(temp);
    const double sec = (temp - minute) * 60.0;

    // Integer division truncates here, so the whole-day part is exact before it is converted to a
    // double.
    const int wholeDays = 367 * year - (7 * (year + (mon + 9) / 12)) / 4 + (275 * mon) / 9 + day;
    return static_cast<double>(wholeDays) + 1721013.5 + ((sec / 60.0 + minute) / 60.0 + hr) / 24.0;
}

// Two-digit years below 57 get 2000 added, and the rest get 1900.
int fullYear(int64_t twoDigits) { return static_cast<int>(twoDigits < 57 ? twoDigits + 2000 : twoDigits + 1900); }

// Fields shared by the strict and the verification reading, after the
// column checks. `lenient` reads blank fields as zero.
std::optional<Elements> readFields(std::string_view line1, std::string_view line2, bool lenient, std::string* why) {
    const auto fail = [&](const char* reason) -> std::optional<Elements> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const auto number = [&](std::string_view f) -> std::optional<double> {
        // In lenient reading a blank field counts as zero. Otherwise it must be a readable number.
        if (lenient && trimSpaces(f).empty()) return 0.0;
        return readNumber(f);
    };
    Elements e;
    const auto catalogue = readInteger(columns(line1, 2, 7));
    if (!catalogue) return fail("unreadable catalogue number");
    e.catalogueNumber = *catalogue;
    const auto year = readInteger(columns(line1, 18, 20));
    // readInteger already rejects signs, so only values over two digits need rejecting here.
    if (!year || *year > 99) return fail("unreadable epoch year");
    e.epochYear = fullYear(*year);
    const auto day = readNumber(columns(line1, 20, 32));
    if (!day) return fail("unreadable epoch day");
    e.epochDay = *day;
    const auto bstar = readPackedExponent(columns(line1, 53, 61));
    if (!bstar) return fail("unreadable drag term");
    e.bstar = *bstar;
    const std::string_view type = columns(line1, 62, 63);
    // A blank or missing column means type 0. In lenient reading a non-digit leaves
    // e.ephemerisType as this function found it.
    if (type.empty() || type == " ")
        e.ephemerisType = 0;
    else if (type[0] >= '0' && type[0] <= '9')
        e.ephemerisType = type[0] - '0';
    else if (!lenient)
        return fail("unreadable ephemeris type");

    const auto inclination = number(columns(line2, 8, 16));
    if (!inclination) return fail("unreadable inclination");
    const auto raan = number(columns(line2, 17, 25));
    if (!raan) return fail("unreadable right ascension");
    std::optional<double> ecc = lenient && trimSpaces(columns(line2, 26, 33)).empty()
                                    ? std::optional<double>(0.0)
                                    : readImpliedDecimal(columns(line2, 26, 33));
    if (!ecc) return fail("unreadable eccentricity");
    const auto argp = number(columns(line2, 34, 42));
    if (!argp) return fail("unreadable argument of perigee");
    const auto meanAnomaly = number(columns(line2, 43, 51));
    if (!meanAnomaly) return fail("unreadable mean anomaly");
    // The mean motion is read strictly even in lenient mode, so a blank one always fails.
    const auto meanMotion = readNumber(columns(line2, 52, 63));
    if (!meanMotion) return fail("unreadable mean motion");

    e.inclination = *inclination * degreesToRadians;
    e.rightAscension = *raan * degreesToRadians;
    e.eccentricity = *ecc;
    e.argumentOfPerigee = *argp * degreesToRadians;
    e.meanAnomaly = *meanAnomaly * degreesToRadians;
    // Revolutions per day become radians per minute: 15 rev/day gives 15 * 2pi / 1440, about
    // 0.0654 rad/min.
    e.meanMotion = *meanMotion / (1440.0 / twoPi);
    return e;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

double Elements::julianEpoch() const { return julianDateOfDayOfYear(epochYear, epochDay); }

std::optional<Satellite> Satellite::fromElements(const Elements& elements, OperationMode mode,
                                                 std::optional<Model> forcedModel) {
    const double values[] = {elements.epochDay,       elements.bstar,          elements.inclination,
                             elements.rightAscension, elements.eccentricity,   elements.argumentOfPerigee,
                             elements.meanAnomaly,    elements.meanMotion};
    // Every input number must be finite before initialise uses it.
    for (double v : values)
        if (!std::isfinite(v)) return std::nullopt;
    // The model needs a positive mean motion and an eccentricity in [0, 1). Both are negated
    // comparisons, so NaN fails them too.
    if (!(elements.meanMotion > 0.0) || !(elements.eccentricity >= 0.0 && elements.eccentricity < 1.0))
        return std::nullopt;
    std::optional<Satellite> s(std::in_place, Key{});
    s->elements_ = elements;
    s->mode_ = mode;
    // initialise fills the satellite's coefficients and returns the model chosen or forced. It
    // must run after the elements are checked above.
    s->model_ = detail::initialise(s->c_, elements, mode, forcedModel);
    return s;
}

std::optional<Satellite> Satellite::create(std::string_view name, std::string_view line1, std::string_view line2,
                                           std::string* why) {
    const auto fail = [&](const char* reason) -> std::optional<Satellite> {
        if (why) *why = reason;
        return std::nullopt;
    };
    line1 = trimSpaces(line1);
    line2 = trimSpaces(line2);
    if (!startsWith(line1, "1 ") || !startsWith(line2, "2 ")) return fail("not a pair of element lines");
    // Lines shorter than 68 characters are refused before any column is read.
    if (line1.size() < 68 || line2.size() < 68) return fail("element line too short");
    // readFields writes its own reason to `why` on failure, so this path returns without calling
    // fail.
    const auto elements = readFields(line1, line2, false, why);
    if (!elements) return std::nullopt;
    const auto catalogue2 = readInteger(columns(line2, 2, 7));
    if (!catalogue2) return fail("unreadable catalogue number");
    if (*catalogue2 != elements->catalogueNumber) return fail("catalogue numbers differ");

    std::optional<Model> forced;
    // Type 0 lets the orbital period choose the model, 2 forces SGP4 and 3 forces SDP4. Any other
    // digit is refused.
    switch (elements->ephemerisType) {
    case 0: break;
    case 2: forced = Model::sgp4; break;
    case 3: forced = Model::sdp4; break;
    default: return fail("unsupported ephemeris type");
    }
    // Satellites read from element lines always use the improved operation mode.
    auto satellite = fromElements(*elements, OperationMode::improved, forced);
    if (!satellite) return fail("elements out of range");
    satellite->name_ = std::string(trimSpaces(name));
    return satellite;
}

std::optional<VerificationCase> readVerificationCase(std::string_view line1, std::string_view line2) {
    line1 = trimSpaces(line1);
    line2 = trimSpaces(line2);
    if (line1.size() < 64 || line2.size() < 69) return std::nullopt;
    const auto elements = readFields(line1, line2, true, nullptr);
    if (!elements) return std::nullopt;
    VerificationCase v;
    v.elements = *elements;
    // Start, stop and step (minutes) follow the element columns.
    std::string_view rest = line2.substr(69);
    double* targets[] = {&v.startMinutes, &v.stopMinutes, &v.stepMinutes};
    // The three values are read in order, each ending at a blank or tab. A missing or unreadable
    // one makes the whole case fail, since readNumber refuses an empty field.
    for (double* target : targets) {
        rest = trimSpaces(rest);
        size_t end = rest.find_first_of(" \t");
        if (end == std::string_view::npos) end = rest.size();
        const auto value = readNumber(rest.substr(0, end));
        if (!value) return std::nullopt;
        *target = *value;
        rest.remove_prefix(end);
    }
    return v;
}

} // namespace platform::sgp4
