/*
 * Turns one TLE element set into a float SGP4GpuCoefficients record for the GPU kernel. It first
 * recovers the Brouwer mean motion and semi-major axis, then derives density and drag coefficients
 * from the perigee height, then the secular rates, then the long-period coefficients. All math is
 * in double and rounded to float only when the record is filled. The extra drag terms are filled
 * only when the perigee is above 220 km. mdotOut also receives the double mean-anomaly rate so
 * callers can correct the float rate's rounding. Eccentricity outside [0, 1) or a non-positive
 * mean motion gives nullopt.
 */
#include "ZeltoCore/SGP4GpuCoefficients.hpp"

#include <cmath>

namespace zelto::SGP4GpuInit {
namespace {

// WGS-72, in Earth radii and minutes.
constexpr double ke = 0.0743669161;
constexpr double k2 = 5.41308e-4;
constexpr double k4x125 = 7.762359374999998e-7;  // 1.25 k4
constexpr double j3ovk2 = 0.004690139440023056;  // -J3 / k2
constexpr double radiusKm = 6378.135;
constexpr double q0Km = 120.0;
constexpr double s0Km = 78.0;
constexpr double pi = 3.14159265358979323846;
constexpr double degrees = pi / 180.0;

} // namespace

// Piecewise on perigee height: below 98 km it gives 20; from 98 to 156 km it gives perigee minus
// 78 (120 km gives 42); above that it gives 78.
double dragParameterKm(double perigeeKm) {
    if (perigeeKm < 98.0) return 20.0;
    if (perigeeKm <= 156.0) return perigeeKm - s0Km;
    return s0Km;
}

// Selects whether the d2..t5cof, cc5, delmo and related fields are filled below.
bool isHighAltitude(double perigeeKm) { return perigeeKm > 220.0; }

std::optional<SGP4GpuCoefficients> computeCoefficients(const TLEElements& elements, double* mdotOut) {
    const double ecco = elements.eccentricity;
    // The negated test also rejects NaN.
    if (!(ecco >= 0.0 && ecco < 1.0)) return std::nullopt;
    // 2pi/1440 converts revolutions per day to radians per minute.
    const double n0 = elements.meanMotion * 2.0 * pi / 1440.0;
    if (!(n0 > 0.0)) return std::nullopt;
    const double omeosq = 1.0 - ecco * ecco;
    if (!(omeosq > 0.0)) return std::nullopt;

    const double inclo = elements.inclination * degrees;
    const double argpo = elements.argOfPerigee * degrees;
    const double nodeo = elements.raan * degrees;
    const double mo = elements.meanAnomaly * degrees;
    const double bstar = elements.bstar;
    const double cosio = std::cos(inclo);
    const double sinio = std::sin(inclo);
    const double cosio2 = cosio * cosio;
    const double rteosq = std::sqrt(omeosq);

    // Brouwer mean motion and semi-major axis from the Kozai mean motion.
    const double a1 = std::pow(ke / n0, 2.0 / 3.0);
    const double d1 = 1.5 * k2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    const double del1 = d1 / (a1 * a1);
    const double a0 = a1 * (1.0 - del1 / 3.0 - del1 * del1 - 134.0 / 81.0 * del1 * del1 * del1);
    const double del0 = d1 / (a0 * a0);
    const double no = n0 / (1.0 + del0);
    const double ao = a0 / (1.0 - del0);

    // Atmospheric density parameters from the perigee height.
    const double perigeeKm = (ao * (1.0 - ecco) - 1.0) * radiusKm;
    const double sKm = dragParameterKm(perigeeKm);
    const double qzms24 = std::pow((q0Km - sKm) / radiusKm, 4.0);
    const double sfour = sKm / radiusKm + 1.0;
    const bool highAlt = isHighAltitude(perigeeKm);

    const double pinvsq = 1.0 / (ao * ao * omeosq * omeosq);
    const double tsi = 1.0 / (ao - sfour);
    const double eta = ao * ecco * tsi;
    const double etasq = eta * eta;
    const double eeta = ecco * eta;
    // fabs keeps the 3.5 power defined when eta exceeds 1.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double con41 = 3.0 * cosio2 - 1.0;
    const double x1mth2 = 1.0 - cosio2;
    const double cc2 = coef1 * no *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.75 * k2 * tsi / psisq * con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    const double cc1 = bstar * cc2;
    // Near-circular orbits get zero here rather than a division by a tiny eccentricity. The same
    // threshold below leaves omgcof and xmcof at the record's defaults.
    const double cc3 = ecco > 1.0e-4 ? coef * tsi * j3ovk2 * no * sinio / ecco : 0.0;
    const double cc4 =
        2.0 * no * coef1 * ao * omeosq *
        (eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
         2.0 * k2 * tsi / (ao * psisq) *
             (-3.0 * con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
              0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo)));
    const double cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates from the zonal harmonics.
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 3.0 * k2 * pinvsq * no;
    const double temp2 = temp1 * k2 * pinvsq;
    const double temp3 = k4x125 * pinvsq * pinvsq * no;
    const double mdot = no + 0.5 * temp1 * rteosq * con41 +
                        0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    const double argpdot = -0.5 * temp1 * (1.0 - 5.0 * cosio2) +
                           0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                           temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    const double nodedot =
        xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    const double xnodcf = 3.5 * omeosq * xhdot1 * cc1;

    // Long-period terms; the node coefficient's denominator vanishes for
    // retrograde equatorial orbits.
    double xlcofDenominator = 1.0 + cosio;
    // cosio = -1 (inclination 180 degrees) would divide by zero; the magnitude is held at 1.5e-12.
    if (std::fabs(xlcofDenominator) <= 1.5e-12) xlcofDenominator = 1.5e-12;
    const double xlcof = 0.125 * j3ovk2 * sinio * (3.0 + 5.0 * cosio) / xlcofDenominator;
    const double aycof = 0.25 * j3ovk2 * sinio;

    // The double value is exported before the float cast that the caller compensates for.
    if (mdotOut != nullptr) *mdotOut = mdot;

    SGP4GpuCoefficients c;
    c.a0 = static_cast<float>(ao);
    c.e0 = static_cast<float>(ecco);
    c.inclo = static_cast<float>(inclo);
    c.argpo = static_cast<float>(argpo);
    c.nodeo = static_cast<float>(nodeo);
    c.mo = static_cast<float>(mo);
    c.no_unkozai = static_cast<float>(no);
    c.bstar = static_cast<float>(bstar);
    c.cosio = static_cast<float>(cosio);
    c.sinio = static_cast<float>(sinio);
    c.cosio2 = static_cast<float>(cosio2);
    c.eta = static_cast<float>(eta);
    c.mdot = static_cast<float>(mdot);
    c.argpdot = static_cast<float>(argpdot);
    c.nodedot = static_cast<float>(nodedot);
    c.xnodcf = static_cast<float>(xnodcf);
    c.cc1 = static_cast<float>(cc1);
    c.cc4 = static_cast<float>(cc4);
    // t2cof is 1.5 cc1 whatever the altitude.
    c.t2cof = static_cast<float>(1.5 * cc1);
    c.xlcof = static_cast<float>(xlcof);
    c.aycof = static_cast<float>(aycof);
    // For lower perigees, isHighAlt and these fields stay at the record's defaults.
    if (highAlt) {
        const double cc1sq = cc1 * cc1;
        const double d2 = 4.0 * ao * tsi * cc1sq;
        const double temp = d2 * tsi * cc1 / 3.0;
        const double d3 = (17.0 * ao + sfour) * temp;
        const double d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
        const double delmoRoot = 1.0 + eta * std::cos(mo);
        c.isHighAlt = 1.0f;
        c.cc5 = static_cast<float>(cc5);
        c.d2 = static_cast<float>(d2);
        c.d3 = static_cast<float>(d3);
        c.d4 = static_cast<float>(d4);
        // delmo is the cube of 1 + eta cos(mo).
        c.delmo = static_cast<float>(delmoRoot * delmoRoot * delmoRoot);
        c.t3cof = static_cast<float>(d2 + 2.0 * cc1sq);
        c.t4cof = static_cast<float>(0.25 * (3.0 * d3 + cc1 * (12.0 * d2 + 10.0 * cc1sq)));
        c.t5cof = static_cast<float>(0.2 * (3.0 * d4 + 12.0 * cc1 * d3 + 6.0 * d2 * d2 + 15.0 * cc1sq * (2.0 * d2 + cc1sq)));
        c.sinmao = static_cast<float>(std::sin(mo));
        if (ecco > 1.0e-4) {
            c.omgcof = static_cast<float>(bstar * cc3 * std::cos(argpo));
            c.xmcof = static_cast<float>(-2.0 / 3.0 * coef * bstar / eeta);
        }
    }
    return c;
}

} // namespace zelto::SGP4GpuInit
