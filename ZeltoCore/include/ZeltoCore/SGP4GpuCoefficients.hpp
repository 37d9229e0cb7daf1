#pragma once

#include "ZeltoCore/TLEElements.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelto {

// One near-Earth satellite's SGP4 quantities fixed at epoch, as the GPU
// kernel reads them (its SGP4Coefficients block): single precision, angles
// in radians, lengths in Earth radii of 6378.135 km, rates per minute.
// Fields that only the full drag model uses are 0 when isHighAlt is 0.
struct SGP4GpuCoefficients {
    float a0 = 0;          // semi-major axis from the Brouwer mean motion
    float e0 = 0;          // eccentricity
    float inclo = 0;
    float argpo = 0;
    float nodeo = 0;
    float mo = 0;
    float no_unkozai = 0;  // Brouwer mean motion, radians per minute
    float bstar = 0;
    float cosio = 0;
    float sinio = 0;
    float cosio2 = 0;
    float eta = 0;
    float mdot = 0;
    float argpdot = 0;
    float nodedot = 0;
    float xnodcf = 0;
    float cc1 = 0;
    float cc4 = 0;
    float cc5 = 0;
    float t2cof = 0;
    float d2 = 0;
    float d3 = 0;
    float d4 = 0;
    float delmo = 0;
    float t3cof = 0;
    float t4cof = 0;
    float t5cof = 0;
    float sinmao = 0;
    float omgcof = 0;
    float xmcof = 0;
    float xlcof = 0;
    float aycof = 0;
    float isHighAlt = 0;   // 1: perigee above 220 km, full drag model
    float _pad1 = 0;
    float _pad2 = 0;
    float _pad3 = 0;
};
static_assert(sizeof(SGP4GpuCoefficients) == 144);
static_assert(offsetof(SGP4GpuCoefficients, no_unkozai) == 24);
static_assert(offsetof(SGP4GpuCoefficients, xnodcf) == 60);
static_assert(offsetof(SGP4GpuCoefficients, sinmao) == 108);
static_assert(offsetof(SGP4GpuCoefficients, isHighAlt) == 128);

// One satellite's kernel result (SGP4Output): rendering-frame position in
// Earth radii of 6378.135 km and velocity in those radii per second; the
// other fields mean nothing unless error is 0.
struct SGP4GpuOutput {
    float px = 0, py = 0, pz = 0;
    float vx = 0, vy = 0, vz = 0;
    uint32_t error = 0;
    uint32_t pad = 0;
};
static_assert(sizeof(SGP4GpuOutput) == 32);
static_assert(offsetof(SGP4GpuOutput, error) == 24);

// The kernel's error codes.
enum class SGP4GpuError : uint32_t {
    none = 0,
    meanEccentricity = 1,         // mean eccentricity after drag outside [-0.001, 1)
    longPeriodEccentricity = 2,   // eccentricity vector of the long-period terms not below 1
    negativeSemiLatusRectum = 3,
    radiusBelowHalfEarth = 4,     // before the short-period terms
    decayed = 5,                  // below one Earth radius
};

namespace SGP4GpuInit {

// The drag parameter s in km for a perigee height in km: 20 below 98 km,
// perigee - 78 up to 156 km, else 78.
double dragParameterKm(double perigeeKm);

// Whether a perigee height in km gets the full drag model (strictly above 220 km).
bool isHighAltitude(double perigeeKm);

// The near-Earth initialisation in double precision, each field then
// rounded to float. Nothing for an eccentricity outside [0, 1) or a mean
// motion that is not positive. `mdot`, when given, receives the secular
// mean-anomaly rate before rounding.
std::optional<SGP4GpuCoefficients> computeCoefficients(const TLEElements& elements, double* mdot = nullptr);

} // namespace SGP4GpuInit
} // namespace zelto
