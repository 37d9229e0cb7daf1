/*
 * Computes the Moon's geocentric place at a Julian date from a truncated periodic series. position
 * evaluates the mean arguments as polynomials in Julian centuries from JD 2451545.0 and sums the
 * longitude, distance and latitude tables plus extra terms. It converts the ecliptic result to
 * right ascension and declination and adds the phase angle and illuminated fraction. ecefPosition
 * rotates the equatorial vector by sidereal time into an Earth-fixed frame. normalizedPosition and
 * renderingPosition scale it by radiiPerKm into floats; the rendering form skips the Earth
 * rotation and reorders the axes.
 */
#include "ZeltoCore/MeeusLunar.hpp"

#include "ZeltoCore/CoordinateTransforms.hpp"

#include <cmath>
#include <cstdint>

namespace zelto::MeeusLunar {

namespace {

constexpr double degToRad = 0.017453292519943295;
constexpr double sunDistanceKm = 149597870.7;
constexpr double radiiPerKm = 0.0001567855942887398;

// Degrees reduced to [0, 360), then radians.
double reducedRadians(double degrees) {
    // fmod keeps the sign of its input, so a negative result is moved up one turn: -30 becomes 330
    // degrees.
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d * degToRad;
}

// One row of the periodic tables: multiples of D, M, M', F and the coefficients.
struct Term {
    // Integer multiples of the four arguments whose sum is the angle of a row's sine or cosine
    // term.
    int8_t d, m, mp, f;
    double a; // sine coefficient (longitude or latitude), 1e-6 degrees
    double r; // cosine coefficient (distance), 1e-3 km
};

// Table 47.A, rows 1 to 24, in the published order.
constexpr Term longitudeDistance[] = {
    {0, 0, 1, 0, 6288774, -20905355}, {2, 0, -1, 0, 1274027, -3699111}, {2, 0, 0, 0, 658314, -2955968},
    {0, 0, 2, 0, 213618, -569925},    {0, 1, 0, 0, -185116, 48888},     {0, 0, 0, 2, -114332, -3149},
    {2, 0, -2, 0, 58793, 246158},     {2, -1, -1, 0, 57066, -152138},   {2, 0, 1, 0, 53322, -170733},
    {2, -1, 0, 0, 45758, -204586},    {0, 1, -1, 0, -40923, -129620},   {1, 0, 0, 0, -34720, 108743},
    {0, 1, 1, 0, -30383, 104755},     {2, 0, 0, -2, 15327, 10321},      {0, 0, 1, 2, -12528, 0},
    {0, 0, 1, -2, 10980, 79661},      {4, 0, -1, 0, 10675, -34782},     {0, 0, 3, 0, 10034, -23210},
    {4, 0, -2, 0, 8548, -21636},      {2, 1, -1, 0, -7888, 24208},      {2, 1, 0, 0, -6766, 30824},
    {1, 0, -1, 0, -5163, -8379},      {1, 1, 0, 0, 4987, -16675},       {2, -1, 1, 0, 4036, -12831},
};
// The distance sum uses the first 14 rows only.
constexpr int distanceRows = 14;

// Table 47.B, rows 1 to 13.
constexpr Term latitude[] = {
    {0, 0, 0, 1, 5128122, 0}, {0, 0, 1, 1, 280602, 0}, {0, 0, 1, -1, 277693, 0}, {2, 0, 0, -1, 173237, 0},
    {2, 0, -1, 1, 55413, 0},  {2, 0, -1, -1, 46271, 0}, {2, 0, 0, 1, 32573, 0},  {0, 0, 2, 1, 17198, 0},
    {2, 0, 1, -1, 9266, 0},   {0, 0, 2, -1, 8822, 0},   {2, -1, 0, -1, 8216, 0}, {2, 0, -2, -1, 4324, 0},
    {2, 0, 1, 1, 4200, 0},
};

// Turns right ascension, declination and distance into Cartesian kilometres, with z along the pole
// and x toward right ascension zero.
Double3 equatorialVector(const MoonPosition& p) {
    const double cd = std::cos(p.declination);
    return p.distance * Double3(cd * std::cos(p.rightAscension), cd * std::sin(p.rightAscension), std::sin(p.declination));
}

} // namespace

MoonPosition position(double julianDate) {
    // t is in Julian centuries; the higher powers feed the polynomial arguments below.
    const double t = (julianDate - 2451545.0) / 36525.0;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;

    // Mean longitude lp, mean elongation d, Sun's anomaly m, Moon's anomaly mp and argument of
    // latitude f, each reduced to [0, 360) degrees before conversion to radians.
    const double lp = reducedRadians(218.3164477 + 481267.88123421 * t - 0.0015786 * t2 + t3 / 538841.0 -
                                     t4 / 65194000.0);
    const double d = reducedRadians(297.8501921 + 445267.1114034 * t - 0.0018819 * t2 + t3 / 545868.0 -
                                    t4 / 113065000.0);
    const double m = reducedRadians(357.5291092 + 35999.0502909 * t - 0.0001536 * t2 + t3 / 24490000.0);
    const double mp = reducedRadians(134.9633964 + 477198.8675055 * t + 0.0087414 * t2 + t3 / 69699.0 -
                                     t4 / 14712000.0);
    const double f = reducedRadians(93.272095 + 483202.0175233 * t - 0.0036539 * t2 - t3 / 3526000.0 +
                                    t4 / 863310000.0);
    // a1, a2 and a3 appear only in the additive corrections after the table sums.
    const double a1 = reducedRadians(119.75 + 131.849 * t);
    const double a2 = reducedRadians(53.09 + 479264.29 * t);
    const double a3 = reducedRadians(313.45 + 481266.484 * t);
    // e is the factor that scales the terms containing the Sun's anomaly.
    const double e = 1.0 - 0.002516 * t - 0.0000074 * t2;

    auto argument = [&](const Term& row) { return row.d * d + row.m * m + row.mp * mp + row.f * f; };
    // Terms with the Sun's anomaly shrink with the Earth's orbital eccentricity.
    auto eccentricityFactor = [&](const Term& row) { return row.m != 0 ? e : 1.0; };

    double sumL = 0, sumR = 0, sumB = 0;
    int row = 0;
    for (const Term& term : longitudeDistance) {
        const double arg = argument(term);
        const double k = eccentricityFactor(term);
        sumL += k * term.a * std::sin(arg);
        // Each row adds to longitude; only the first distanceRows rows add to distance.
        if (row < distanceRows) sumR += k * term.r * std::cos(arg);
        ++row;
    }
    for (const Term& term : latitude) sumB += eccentricityFactor(term) * term.a * std::sin(argument(term));

    // Additive corrections, in the same 1e-6 degree units as the table sums.
    sumL += 3958.0 * std::sin(a1) + 1962.0 * std::sin(lp - f) + 318.0 * std::sin(a2);
    sumB += -2235.0 * std::sin(lp) + 382.0 * std::sin(a3) + 175.0 * std::sin(a1 - f) + 175.0 * std::sin(a1 + f) +
            127.0 * std::sin(lp - mp) - 115.0 * std::sin(lp + mp);

    // The sums are converted from 1e-6 degrees to radians, and the distance sum from 1e-3 km to km
    // on top of the mean distance.
    const double lambda = lp + sumL / 1000000.0 * degToRad;
    const double beta = sumB / 1000000.0 * degToRad;
    const double distance = 385000.56 + sumR / 1000.0;

    const double eps = (23.4392911 - 0.0130042 * t - 0.000000164 * t2 + 0.000000504 * t3) * degToRad;
    // atan2 returns right ascension in (-pi, pi]; it is not moved into [0, 2pi).
    const double ra = std::atan2(std::sin(lambda) * std::cos(eps) - std::tan(beta) * std::sin(eps), std::cos(lambda));
    const double dec = std::asin(std::sin(beta) * std::cos(eps) + std::cos(beta) * std::sin(eps) * std::sin(lambda));

    // Phase from the mean elongation, with the Sun at a fixed distance.
    const double i = std::atan2(sunDistanceKm * std::sin(d), distance - sunDistanceKm * std::cos(d));
    return MoonPosition{ra, dec, distance, std::abs(i), (1.0 + std::cos(i)) / 2.0};
}

Double3 ecefPosition(double julianDate) {
    const Double3 v = equatorialVector(position(julianDate));
    const double theta = GMST::siderealTime(julianDate);
    const double c = std::cos(theta), s = std::sin(theta);
    // This is a rotation about z by minus the sidereal angle, taking the inertial equatorial
    // vector into the Earth-rotating frame.
    return Double3(v.x * c + v.y * s, -v.x * s + v.y * c, v.z);
}

Float3 normalizedPosition(double julianDate) {
    const Double3 p = ecefPosition(julianDate) * radiiPerKm;
    return Float3(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

Float3 renderingPosition(double julianDate) {
    const Double3 p = equatorialVector(position(julianDate)) * radiiPerKm;
    // Axes are reordered as (x, z, -y), so the polar axis becomes the rendering y axis.
    return Float3(static_cast<float>(p.x), static_cast<float>(p.z), static_cast<float>(-p.y));
}

} // namespace zelto::MeeusLunar
