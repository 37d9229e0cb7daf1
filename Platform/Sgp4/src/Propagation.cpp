// Propagation, in the stages of the model: secular gravity and drag (with
// the deep-space secular terms), lunar-solar periodics (deep space),
// long-period periodics, Kepler's equation, short-period periodics, and the
// orientation vectors that give TEME position and velocity.
#include "Model.hpp"

#include <cmath>
#include <cstdint>

namespace platform::sgp4 {
namespace {

using namespace detail;

constexpr double x2o3 = 2.0 / 3.0;

struct SinCos {
    double s, c;
};

// Rounds to the nearest integer by the float format itself (|x| < 2^51).
inline double roundToInteger(double x) {
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52
    return (x + shifter) - shifter;
}

// Sine and cosine together: reduction by multiples of pi/2 in three parts
// (each product exact for the angles met here), then Taylor series on
// [-pi/4, pi/4] carried far enough to be exact to double precision.
// Arguments beyond 1e5 radians go to the library.
inline SinCos sinCos(double x) {
    if (!(std::fabs(x) < 1.0e5)) [[unlikely]]
        return {std::sin(x), std::cos(x)};
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    // pi/2 = p1 + p2 + p3, p1 and p2 with 33 significant bits.
    constexpr double p1 = 1.57079632673412561417e+00;
    constexpr double p2 = 6.07710050630396597660e-11;
    constexpr double p3 = 2.02226624879595063154e-21;
    const double k = roundToInteger(x * twoOverPi);
    const double r = ((x - k * p1) - k * p2) - k * p3;
    const double z = r * r;
    // 1/n! for the odd and even terms.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0;
    constexpr double s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0;
    constexpr double s17 = 1.0 / 355687428096000.0;
    constexpr double c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0, c10 = -1.0 / 3628800.0;
    constexpr double c12 = 1.0 / 479001600.0, c14 = -1.0 / 87178291200.0, c16 = 1.0 / 20922789888000.0;
    constexpr double c18 = -1.0 / 6402373705728000.0;
    const double sr =
        r + r * z * (s3 + z * (s5 + z * (s7 + z * (s9 + z * (s11 + z * (s13 + z * (s15 + z * s17)))))));
    const double cr =
        1.0 - 0.5 * z + z * z * (c4 + z * (c6 + z * (c8 + z * (c10 + z * (c12 + z * (c14 + z * (c16 + z * c18)))))));
    switch (static_cast<int64_t>(k) & 3) {
    case 0: return {sr, cr};
    case 1: return {cr, -sr};
    case 2: return {-sr, -cr};
    default: return {-cr, sr};
    }
}

[[gnu::noinline, gnu::cold]] SinCos rotatedFar(SinCos a, double d) { return sinCos(std::atan2(a.s, a.c) + d); }

// Sine and cosine of a + d from those of a. Most corrections in the model
// are small angles, where a short series is exact to double precision and
// far cheaper than another sine and cosine.
[[gnu::always_inline]] inline SinCos rotated(SinCos a, double d) {
    if (!(std::fabs(d) <= 0.02)) [[unlikely]]
        return rotatedFar(a, d);
    // Truncation below 2e-21 for |d| <= 0.02.
    const double d2 = d * d;
    const double sd = d * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0) * (1.0 - d2 * (1.0 / 42.0))));
    const double cd =
        1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0) * (1.0 - d2 * (1.0 / 56.0))));
    return {a.s * cd + a.c * sd, a.c * cd - a.s * sd};
}

// x reduced by whole turns toward zero, as fmod(x, 2pi) does; cheaper, and
// within a few units in the last place of x for the angles met here.
inline double wrapTurns(double x) {
    constexpr double turnsPerRadian = 1.0 / twoPi;
    // 2pi in two parts, so that the product with the turn count is exact.
    constexpr double twoPiHigh = 6.28318530717958623200e+00;
    constexpr double twoPiLow = 2.44929359829470635445e-16;
    if (!(std::fabs(x) < 1.0e12)) return std::fmod(x, twoPi);
    const double turns = static_cast<double>(static_cast<int64_t>(x * turnsPerRadian));
    return (x - turns * twoPiHigh) - turns * twoPiLow;
}

// Secular stage result: mean elements at t plus the drag factors.
struct Secular {
    MeanElements m;
    double tempa, tempe, templ;
};

// Secular gravity and atmospheric drag on the epoch elements.
Secular secularGravityAndDrag(const Coefficients& c, double t) {
    Secular s;
    const double xmdf = c.mo + c.mdot * t;
    const double argpdf = c.argpo + c.argpdot * t;
    const double nodedf = c.nodeo + c.nodedot * t;
    s.m.argpm = argpdf;
    s.m.mm = xmdf;
    const double t2 = t * t;
    s.m.nodem = nodedf + c.nodecf * t2;
    s.tempa = 1.0 - c.cc1 * t;
    s.tempe = c.bstar * c.cc4 * t;
    s.templ = c.t2cof * t2;

    if (!c.simplifiedDrag) {
        const SinCos xmdfAngle = sinCos(xmdf);
        const double delomg = c.omgcof * t;
        const double delmtemp = 1.0 + c.eta * xmdfAngle.c;
        const double delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        const double temp = delomg + delm;
        s.m.mm = xmdf + temp;
        s.m.argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        s.tempa = s.tempa - c.d2 * t2 - c.d3 * t3 - c.d4 * t4;
        s.tempe = s.tempe + c.bstar * c.cc5 * (rotated(xmdfAngle, temp).s - c.sinmao);
        s.templ = s.templ + c.t3cof * t3 + t4 * (c.t4cof + t * c.t5cof);
    }
    s.m.nm = c.no;
    s.m.em = c.ecco;
    s.m.inclm = c.inclo;
    return s;
}

// Mean elements after drag and all periodic corrections but the short ones.
struct Perturbed {
    double am, nm;            // semi-major axis (Earth radii), mean motion
    double ep, xincp, nodep, argpp, mp;
    SinCos inclination;
    double aycof, xlcof, con41, x1mth2, x7thm1;
};

// Long-period periodics: the eccentricity vector components and the mean
// longitude that Kepler's equation starts from.
struct LongPeriod {
    double axnl, aynl, xl;
};

LongPeriod longPeriodPeriodics(const Perturbed& p) {
    const SinCos argp = sinCos(p.argpp);
    const double axnl = p.ep * argp.c;
    const double temp = 1.0 / (p.am * (1.0 - p.ep * p.ep));
    const double aynl = p.ep * argp.s + temp * p.aycof;
    const double xl = p.mp + p.argpp + p.nodep + temp * p.xlcof * axnl;
    return {axnl, aynl, xl};
}

// Kepler's equation for E + ω by Newton's method with the step limited for
// stability. Once a step is below 1e-7 the next one would be below 1e-13,
// so the iteration stops there and returns the sine and cosine of the
// updated iterate.
SinCos solveKepler(const LongPeriod& lp, double nodep) {
    const double u = wrapTurns(lp.xl - nodep);
    const SinCos start = sinCos(u);
    double eo1 = u;
    SinCos e{start};
    for (int ktr = 1; ktr <= 10; ++ktr) {
        double tem5 = 1.0 - e.c * lp.axnl - e.s * lp.aynl;
        tem5 = (u - lp.aynl * e.c + lp.axnl * e.s - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
        e = rotated(start, eo1 - u);
        if (std::fabs(tem5) < 1.0e-7) break;
    }
    return e;
}

// Osculating radius, argument of latitude, node, inclination and the radial
// and transverse velocity after the short-period periodics.
struct ShortPeriod {
    double mrt, mvt, rvdot;
    SinCos su, node, inclination;
};

bool shortPeriodPeriodics(const Perturbed& p, const LongPeriod& lp, SinCos e, ShortPeriod& out,
                          ErrorKind& error) {
    using namespace wgs72;
    const double ecose = lp.axnl * e.c + lp.aynl * e.s;
    const double esine = lp.axnl * e.s - lp.aynl * e.c;
    const double el2 = lp.axnl * lp.axnl + lp.aynl * lp.aynl;
    const double pl = p.am * (1.0 - el2);
    if (pl < 0.0) {
        error = ErrorKind::negativeSemiLatusRectum;
        return false;
    }
    if (!(pl >= 0.0)) {
        error = ErrorKind::notFinite;
        return false;
    }
    const double am = p.am;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    double temp = esine / (1.0 + betal);
    const double sinu = am / rl * (e.s - lp.aynl - lp.axnl * temp);
    const double cosu = am / rl * (e.c - lp.axnl + lp.aynl * temp);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * j2 * temp;
    const double temp2 = temp1 * temp;

    const double cosip = p.inclination.c, sinip = p.inclination.s;
    out.mrt = rl * (1.0 - 1.5 * temp2 * betal * p.con41) + 0.5 * temp1 * p.x1mth2 * cos2u;
    const double norm = 1.0 / std::sqrt(sinu * sinu + cosu * cosu);
    out.su = rotated({sinu * norm, cosu * norm}, -0.25 * temp2 * p.x7thm1 * sin2u);
    out.node = sinCos(p.nodep + 1.5 * temp2 * cosip * sin2u);
    out.inclination = rotated(p.inclination, 1.5 * temp2 * cosip * sinip * cos2u);
    out.mvt = rdotl - p.nm * temp1 * p.x1mth2 * sin2u / xke;
    out.rvdot = rvdotl + p.nm * temp1 * (p.x1mth2 * cos2u + 1.5 * p.con41) / xke;
    return true;
}

// Position and velocity from the orientation vectors, in km and km/s.
StateVector orientation(const ShortPeriod& sp) {
    using namespace wgs72;
    const double sinsu = sp.su.s, cossu = sp.su.c;
    const double snod = sp.node.s, cnod = sp.node.c;
    const double sini = sp.inclination.s, cosi = sp.inclination.c;
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;
    StateVector out;
    out.position = {(sp.mrt * ux) * radiusEarthKm, (sp.mrt * uy) * radiusEarthKm, (sp.mrt * uz) * radiusEarthKm};
    out.velocity = {(sp.mvt * ux + sp.rvdot * vx) * velocityKmPerSecond,
                    (sp.mvt * uy + sp.rvdot * vy) * velocityKmPerSecond,
                    (sp.mvt * uz + sp.rvdot * vz) * velocityKmPerSecond};
    return out;
}

bool allFinite(const StateVector& s) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(s.position[i]) || !std::isfinite(s.velocity[i])) return false;
    return true;
}

StateVector failure(ErrorKind kind) {
    StateVector s;
    s.error = kind;
    return s;
}

} // namespace

StateVector Satellite::propagateKilometres(double t) const {
    using namespace wgs72;
    constexpr double temp4 = 1.5e-12;
    const Coefficients& c = c_;
    const bool deep = model_ == Model::sdp4;

    if (!std::isfinite(t)) return failure(ErrorKind::notFinite);

    // Secular stage.
    Secular s = secularGravityAndDrag(c, t);
    MeanElements& m = s.m;
    if (deep) deepSpaceSecular(c, t, m);

    if (!(m.nm > 0.0)) return failure(ErrorKind::negativeMeanMotion);
    Perturbed p;
    // Near Earth the mean motion has no secular change, so its power is fixed.
    p.am = (deep ? std::pow(xke / m.nm, x2o3) : c.aBrouwer) * s.tempa * s.tempa;
    p.nm = xke / (p.am * std::sqrt(p.am));
    double em = m.em - s.tempe;
    if (em >= 1.0 || em < -0.001 || !std::isfinite(em)) return failure(ErrorKind::meanEccentricity);
    if (em < 1.0e-6) em = 1.0e-6;
    double mm = m.mm + c.no * s.templ;
    double xlm = mm + m.argpm + m.nodem;
    const double nodem = wrapTurns(m.nodem);
    const double argpm = wrapTurns(m.argpm);
    xlm = wrapTurns(xlm);
    mm = wrapTurns(xlm - argpm - nodem);

    p.ep = em;
    p.xincp = m.inclm;
    p.argpp = argpm;
    p.nodep = nodem;
    p.mp = mm;
    p.aycof = c.aycof;
    p.xlcof = c.xlcof;
    p.con41 = c.con41;
    p.x1mth2 = c.x1mth2;
    p.x7thm1 = c.x7thm1;
    if (deep) {
        // Lunar-solar periodics, then the long- and short-period
        // coefficients of the perturbed inclination.
        lunarSolarPeriodics(c, t, mode_, p.ep, p.xincp, p.nodep, p.argpp, p.mp);
        if (p.xincp < 0.0) {
            p.xincp = -p.xincp;
            p.nodep = p.nodep + pi;
            p.argpp = p.argpp - pi;
        }
        if (p.ep < 0.0 || p.ep > 1.0) return failure(ErrorKind::perturbedEccentricity);
        p.inclination = sinCos(p.xincp);
        const double sinip = p.inclination.s, cosip = p.inclination.c;
        p.aycof = -0.5 * j3oj2 * sinip;
        if (std::fabs(cosip + 1.0) > 1.5e-12)
            p.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
        else
            p.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
        const double cosisq = cosip * cosip;
        p.con41 = 3.0 * cosisq - 1.0;
        p.x1mth2 = 1.0 - cosisq;
        p.x7thm1 = 7.0 * cosisq - 1.0;
    } else {
        // Near Earth the inclination has no secular change.
        p.inclination = {c.sinio, c.cosio};
    }

    const LongPeriod lp = longPeriodPeriodics(p);
    const SinCos e = solveKepler(lp, p.nodep);
    ShortPeriod sp;
    ErrorKind error = ErrorKind::none;
    if (!shortPeriodPeriodics(p, lp, e, sp, error)) return failure(error);
    const StateVector out = orientation(sp);

    if (sp.mrt < 1.0) return failure(ErrorKind::decayed);
    if (!allFinite(out)) return failure(ErrorKind::notFinite);
    return out;
}

StateVector Satellite::propagate(double minutes) const {
    StateVector s = propagateKilometres(minutes);
    if (s)
        for (int i = 0; i < 3; ++i) {
            s.position[i] *= 1000.0;
            s.velocity[i] *= 1000.0;
        }
    return s;
}

const char* errorText(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::none: return "";
    case ErrorKind::meanEccentricity: return "mean eccentricity out of range";
    case ErrorKind::negativeMeanMotion: return "mean motion not positive";
    case ErrorKind::perturbedEccentricity: return "perturbed eccentricity out of range";
    case ErrorKind::negativeSemiLatusRectum: return "semi-latus rectum negative";
    case ErrorKind::decayed: return "orbit decayed";
    case ErrorKind::notFinite: return "result not a finite number";
    }
    return "unknown error";
}

} // namespace platform::sgp4
