// Initialisation: the epoch quantities, the Brouwer mean motion, the secular
// rates and drag coefficients, then the deep-space set-up when SDP4 runs.
#include "Model.hpp"
#include "Trigonometry.hpp"

#include <cmath>

namespace platform::sgp4::detail {
namespace {

// What the epoch elements give before any drag or deep-space term.
struct EpochQuantities {
    double no;       // Brouwer (un-Kozai'd) mean motion, rad/min
    double ao;       // semi-major axis, Earth radii
    double cosio, cosio2, sinio;
    double eccsq, omeosq, rteosq;
    double con41, con42;
    double posq;     // squared semi-latus rectum
    double rp;       // perigee radius, Earth radii
    double gsto;     // sidereal angle at epoch
};

// The Brouwer mean motion from the element set's Kozai mean motion, and the
// quantities of the epoch orbit that the rest of initialisation uses.
EpochQuantities epochQuantities(const Elements& e, double epoch, OperationMode mode) {
    using namespace wgs72;
    constexpr double x2o3 = 2.0 / 3.0;
    EpochQuantities q;
    q.eccsq = e.eccentricity * e.eccentricity;
    q.omeosq = 1.0 - q.eccsq;
    q.rteosq = std::sqrt(q.omeosq);
    const SinCos inclination = sinCos(e.inclination);
    q.cosio = inclination.c;
    q.cosio2 = q.cosio * q.cosio;

    const double ak = std::pow(xke / e.meanMotion, x2o3);
    const double d1 = 0.75 * j2 * (3.0 * q.cosio2 - 1.0) / (q.rteosq * q.omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    q.no = e.meanMotion / (1.0 + del);

    // (xke / no)^(2/3) = ak (1 + del)^(2/3): a short binomial series when
    // del is small, as it is for all but very eccentric orbits.
    if (std::fabs(del) < 1.0e-3)
        q.ao = ak * (1.0 + del * (2.0 / 3.0 + del * (-1.0 / 9.0 + del * (4.0 / 81.0 + del * (-7.0 / 243.0)))));
    else
        q.ao = std::pow(xke / q.no, x2o3);
    q.sinio = inclination.s;
    const double po = q.ao * q.omeosq;
    q.con42 = 1.0 - 5.0 * q.cosio2;
    q.con41 = -q.con42 - q.cosio2 - q.cosio2;
    q.posq = po * po;
    q.rp = q.ao * (1.0 - e.eccentricity);

    if (mode == OperationMode::afspc) {
        // The operational way: whole days since 1970 plus the fraction.
        const double ts70 = epoch - 7305.0;
        const double ds70 = std::floor(ts70 + 1.0e-8);
        const double tfrac = ts70 - ds70;
        constexpr double c1 = 1.72027916940703639e-2;
        constexpr double thgr70 = 1.7321343856509374;
        constexpr double fk5r = 5.07551419432269442e-15;
        const double c1p2p = c1 + twoPi;
        q.gsto = std::fmod(thgr70 + c1 * ds70 + c1p2p * tfrac + ts70 * ts70 * fk5r, twoPi);
        if (q.gsto < 0.0) q.gsto += twoPi;
    } else {
        q.gsto = siderealAngle(epoch + 2433281.5);
    }
    return q;
}

} // namespace

double siderealAngle(double julianDate) {
    const double tut1 = (julianDate - 2451545.0) / 36525.0;
    double temp = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                  (876600.0 * 3600 + 8640184.812866) * tut1 + 67310.54841;  // seconds
    temp = std::fmod(temp * degreesToRadians / 240.0, twoPi);
    if (temp < 0.0) temp += twoPi;
    return temp;
}

Model initialise(Coefficients& c, const Elements& e, OperationMode mode, std::optional<Model> forced) {
    using namespace wgs72;
    constexpr double x2o3 = 2.0 / 3.0;
    constexpr double temp4 = 1.5e-12;

    // Days since 1950 January 0.0, the model's time origin.
    const double epoch = e.julianEpoch() - 2433281.5;
    const EpochQuantities q = epochQuantities(e, epoch, mode);

    c.no = q.no;
    c.ecco = e.eccentricity;
    c.inclo = e.inclination;
    c.nodeo = e.rightAscension;
    c.argpo = e.argumentOfPerigee;
    c.mo = e.meanAnomaly;
    c.bstar = e.bstar;
    c.gsto = q.gsto;
    c.con41 = q.con41;
    c.sinio = q.sinio;
    c.cosio = q.cosio;
    c.aBrouwer = q.ao;

    // Density function parameters; lowered for perigees below 156 km.
    const double ss = 78.0 / radiusEarthKm + 1.0;
    const double qzms2ttemp = (120.0 - 78.0) / radiusEarthKm;
    const double qzms2t = qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp;

    c.simplifiedDrag = q.rp < (220.0 / radiusEarthKm + 1.0);
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perige = (q.rp - 1.0) * radiusEarthKm;
    if (perige < 156.0) {
        sfour = perige - 78.0;
        if (perige < 98.0) sfour = 20.0;
        const double qzms24temp = (120.0 - sfour) / radiusEarthKm;
        qzms24 = qzms24temp * qzms24temp * qzms24temp * qzms24temp;
        sfour = sfour / radiusEarthKm + 1.0;
    }
    const double pinvsq = 1.0 / q.posq;

    // Drag coefficients.
    const double ao = q.ao;
    const double tsi = 1.0 / (ao - sfour);
    c.eta = ao * c.ecco * tsi;
    const double etasq = c.eta * c.eta;
    const double eeta = c.ecco * c.eta;
    const double psisq = std::fabs(1.0 - etasq);
    const double tsi2 = tsi * tsi;
    const double coef = qzms24 * (tsi2 * tsi2);
    const double coef1 = coef / (psisq * psisq * psisq * std::sqrt(psisq));
    const SinCos argp = sinCos(c.argpo);
    const SinCos meanAnomaly = sinCos(c.mo);
    const double cc2 = coef1 * c.no *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * j2 * tsi / psisq * c.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    c.cc1 = c.bstar * cc2;
    double cc3 = 0.0;
    if (c.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * j3oj2 * c.no * q.sinio / c.ecco;
    c.x1mth2 = 1.0 - q.cosio2;
    c.cc4 = 2.0 * c.no * coef1 * ao * q.omeosq *
            (c.eta * (2.0 + 0.5 * etasq) + c.ecco * (0.5 + 2.0 * etasq) -
             j2 * tsi / (ao * psisq) *
                 (-3.0 * c.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                  0.75 * c.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * (argp.c * argp.c - argp.s * argp.s)));
    c.cc5 = 2.0 * coef1 * ao * q.omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates of mean anomaly, perigee and node from J2 and J4.
    const double cosio2 = q.cosio2;
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * j2 * pinvsq * c.no;
    const double temp2 = 0.5 * temp1 * j2 * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * c.no;
    c.mdot = c.no + 0.5 * temp1 * q.rteosq * c.con41 +
             0.0625 * temp2 * q.rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    c.argpdot = -0.5 * temp1 * q.con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * q.cosio;
    c.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * q.cosio;
    const double xpidot = c.argpdot + c.nodedot;
    c.omgcof = c.bstar * cc3 * argp.c;
    c.xmcof = 0.0;
    if (c.ecco > 1.0e-4) c.xmcof = -x2o3 * coef * c.bstar / eeta;
    c.nodecf = 3.5 * q.omeosq * xhdot1 * c.cc1;
    c.t2cof = 1.5 * c.cc1;

    // Long-period coefficients; the divisor is kept off zero at 180 degrees.
    if (std::fabs(q.cosio + 1.0) > 1.5e-12)
        c.xlcof = -0.25 * j3oj2 * q.sinio * (3.0 + 5.0 * q.cosio) / (1.0 + q.cosio);
    else
        c.xlcof = -0.25 * j3oj2 * q.sinio * (3.0 + 5.0 * q.cosio) / temp4;
    c.aycof = -0.5 * j3oj2 * q.sinio;
    const double delmotemp = 1.0 + c.eta * meanAnomaly.c;
    c.delmo = delmotemp * delmotemp * delmotemp;
    c.sinmao = meanAnomaly.s;
    c.x7thm1 = 7.0 * cosio2 - 1.0;

    Model model;
    if (forced)
        model = *forced;
    else
        model = (twoPi / c.no >= 225.0) ? Model::sdp4 : Model::sgp4;

    if (model == Model::sdp4) {
        c.simplifiedDrag = true;
        initialiseDeepSpace(c, epoch, q.eccsq, xpidot);
    }

    // Higher-order drag terms, near Earth with full drag only.
    if (!c.simplifiedDrag) {
        const double cc1sq = c.cc1 * c.cc1;
        c.d2 = 4.0 * ao * tsi * cc1sq;
        const double temp = c.d2 * tsi * c.cc1 / 3.0;
        c.d3 = (17.0 * ao + sfour) * temp;
        c.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * c.cc1;
        c.t3cof = c.d2 + 2.0 * cc1sq;
        c.t4cof = 0.25 * (3.0 * c.d3 + c.cc1 * (12.0 * c.d2 + 10.0 * cc1sq));
        c.t5cof = 0.2 * (3.0 * c.d4 + 12.0 * c.cc1 * c.d3 + 6.0 * c.d2 * c.d2 + 15.0 * cc1sq * (2.0 * c.d2 + cc1sq));
    }
    return model;
}

} // namespace platform::sgp4::detail
