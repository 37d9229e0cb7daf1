#pragma once

#include "Sgp4/Sgp4.hpp"

#include <cmath>

// The stages of the model, shared by the source files of the package.
namespace platform::sgp4::detail {

inline constexpr double pi = 3.14159265358979323846;
inline constexpr double twoPi = 2.0 * pi;
inline constexpr double degreesToRadians = pi / 180.0;
// Minutes per day over radians per revolution: rev/day to rad/min.
inline constexpr double revPerDayToRadPerMinute = 1.0 / (1440.0 / twoPi);

// WGS-72 constants, in Earth radii and minutes.
namespace wgs72 {
inline constexpr double mu = 398600.8;               // km^3/s^2
inline constexpr double radiusEarthKm = 6378.135;    // km
// 60 / sqrt(radiusEarthKm^3 / mu), the square root of mu in Earth radii^3
// per minute^2; written out so that it is a compile-time constant (a test
// checks it against the formula).
inline constexpr double xke = 0.07436691613317342;
inline constexpr double j2 = 0.001082616;
inline constexpr double j3 = -0.00000253881;
inline constexpr double j4 = -0.00000165597;
inline constexpr double j3oj2 = j3 / j2;
inline constexpr double velocityKmPerSecond = radiusEarthKm * xke / 60.0;
} // namespace wgs72

// Mean elements at a time after epoch, as the secular stage leaves them.
template <typename T>
struct MeanElementsOf {
    T em;     // eccentricity
    T argpm;  // argument of perigee
    T inclm;  // inclination
    T mm;     // mean anomaly
    T nm;     // mean motion
    T nodem;  // right ascension of the ascending node
};
using MeanElements = MeanElementsOf<double>;

// Initialisation: fills the coefficients from the epoch elements and tells
// which model runs (forced, or chosen by the period).
Model initialise(Coefficients& c, const Elements& elements, OperationMode mode, std::optional<Model> forced);

// Deep space, initialisation: lunar-solar terms and resonance set-up. Needs
// the near-Earth secular rates already in `c`.
void initialiseDeepSpace(Coefficients& c, double epoch, double eccsq, double xpidot);

// Deep space, secular stage: lunar-solar secular rates and the resonance
// integrator, applied to the mean elements at `t` minutes.
void deepSpaceSecular(const Coefficients& c, double t, MeanElements& m);

// Deep space, periodic stage: lunar-solar periodics applied to the mean
// elements at `t` minutes.
void lunarSolarPeriodics(const Coefficients& c, double t, OperationMode mode, double& ep, double& inclp,
                         double& nodep, double& argpp, double& mp);

// Greenwich sidereal angle (radians) of a UT1 Julian date.
double siderealAngle(double julianDate);

} // namespace platform::sgp4::detail
