// Propagation, in the stages of the model: secular gravity and drag (with
// the deep-space secular terms), lunar-solar periodics (deep space),
// long-period periodics, Kepler's equation, short-period periodics, and the
// orientation vectors that give TEME position and velocity.
#include "Model.hpp"
#include "Trigonometry.hpp"

#include <cmath>
#include <cstdint>

namespace platform::sgp4 {
namespace {

using namespace detail;

constexpr double x2o3 = 2.0 / 3.0;

// Secular stage result: mean elements at t plus the drag factors.
struct Secular {
    MeanElements m;
    double tempa, tempe, templ;
    SinCos argp;  // of m.argpm, near Earth with full drag only
    bool hasArgp = false;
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
        // Both angles at once; the perigee's moves by the same small drag
        // term as the mean anomaly, so its sine and cosine follow by rotation.
        SinCos xmdfAngle, argpdfAngle;
        sinCos(xmdf, argpdf, xmdfAngle, argpdfAngle);
        const double delomg = c.omgcof * t;
        const double delmtemp = 1.0 + c.eta * xmdfAngle.c;
        const double delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        const double temp = delomg + delm;
        s.m.mm = xmdf + temp;
        s.m.argpm = argpdf - temp;
        s.argp = rotated(argpdfAngle, -temp);
        s.hasArgp = true;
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
    double axnl, aynl;
    double xlRest;  // mean longitude less mp + argpp + nodep
    // Short-period quantities that do not depend on the eccentric anomaly,
    // worked out before Kepler's equation so that they are ready after it.
    double el2, pl, betal, invOnePlusBetal, sqrtPl, sqrtAm, temp1, temp2;
};

LongPeriod longPeriodPeriodics(const Perturbed& p, SinCos argp) {
    const double axnl = p.ep * argp.c;
    const double temp = 1.0 / (p.am * (1.0 - p.ep * p.ep));
    const double aynl = p.ep * argp.s + temp * p.aycof;
    LongPeriod lp;
    lp.axnl = axnl;
    lp.aynl = aynl;
    lp.xlRest = temp * p.xlcof * axnl;
    lp.el2 = axnl * axnl + aynl * aynl;
    lp.pl = p.am * (1.0 - lp.el2);
    lp.betal = std::sqrt(1.0 - lp.el2);
    lp.invOnePlusBetal = 1.0 / (1.0 + lp.betal);
    lp.sqrtPl = std::sqrt(lp.pl);
    lp.sqrtAm = std::sqrt(p.am);
    const double invPl = 1.0 / lp.pl;
    lp.temp1 = 0.5 * wgs72::j2 * invPl;
    lp.temp2 = lp.temp1 * invPl;
    return lp;
}

// Kepler's equation for E + ω: u = E - axnl sin E + aynl cos E. One
// fixed-point step gives a start already within about e^2, then Halley's
// method (cubic, the step limited for stability as the model limits its
// Newton step) until the step is so small that the next would vanish in
// double precision. Returns the sine and cosine of the solution.
SinCos solveKepler(const LongPeriod& lp, const Perturbed& p, SinCos& node) {
    const double u = wrapTurns(p.mp + p.argpp + lp.xlRest);
    SinCos start;
    sinCos(u, p.nodep, start, node);
    // Steps below this leave an error of order e * step^3: below 1e-16 for
    // near-circular orbits; eccentric ones iterate to a tighter step.
    const double enough = lp.el2 < 1.0e-2 ? 1.0e-5 : 1.0e-10;
    double eo1 = u + (lp.axnl * start.s - lp.aynl * start.c);
    SinCos e = rotated(start, eo1 - u);
    for (int ktr = 1; ktr <= 10; ++ktr) {
        const double f = u - lp.aynl * e.c + lp.axnl * e.s - eo1;
        const double d = 1.0 - e.c * lp.axnl - e.s * lp.aynl;
        const double curvature = lp.aynl * e.c - lp.axnl * e.s;
        double step = f / (d - 0.5 * f * curvature);
        if (std::fabs(step) >= 0.95) step = step > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + step;
        e = rotated(start, eo1 - u);
        if (std::fabs(step) < enough) break;
    }
    return e;
}

// Osculating radius, argument of latitude, node, inclination and the radial
// and transverse velocity after the short-period periodics.
struct ShortPeriod {
    double mrt, mvt, rvdot;
    SinCos su, node, inclination;
};

bool shortPeriodPeriodics(const Perturbed& p, const LongPeriod& lp, SinCos e, SinCos node, ShortPeriod& out,
                          ErrorKind& error) {
    using namespace wgs72;
    const double ecose = lp.axnl * e.c + lp.aynl * e.s;
    const double esine = lp.axnl * e.s - lp.aynl * e.c;
    const double pl = lp.pl;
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
    const double invRl = 1.0 / rl;
    const double rdotl = lp.sqrtAm * esine * invRl;
    const double rvdotl = lp.sqrtPl * invRl;
    const double betal = lp.betal;
    const double temp = esine * lp.invOnePlusBetal;
    const double amOverRl = am * invRl;
    const double sinu = amOverRl * (e.s - lp.aynl - lp.axnl * temp);
    const double cosu = amOverRl * (e.c - lp.axnl + lp.aynl * temp);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    const double temp1 = lp.temp1, temp2 = lp.temp2;

    const double cosip = p.inclination.c, sinip = p.inclination.s;
    out.mrt = rl * (1.0 - 1.5 * temp2 * betal * p.con41) + 0.5 * temp1 * p.x1mth2 * cos2u;
    // (sinu, cosu) has unit length up to the Kepler residual; one Newton
    // step for 1/sqrt normalises it without a division.
    const double n2 = sinu * sinu + cosu * cosu;
    const double norm = std::fabs(n2 - 1.0) < 1.0e-6 ? 1.5 - 0.5 * n2 : 1.0 / std::sqrt(n2);
    out.su = rotated({sinu * norm, cosu * norm}, -0.25 * temp2 * p.x7thm1 * sin2u);
    out.node = rotated(node, 1.5 * temp2 * cosip * sin2u);
    out.inclination = rotated(p.inclination, 1.5 * temp2 * cosip * sinip * cos2u);
    const double nmOverXke = p.nm * (1.0 / xke);
    out.mvt = rdotl - nmOverXke * temp1 * p.x1mth2 * sin2u;
    out.rvdot = rvdotl + nmOverXke * temp1 * (p.x1mth2 * cos2u + 1.5 * p.con41);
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
    p.ep = em;
    p.xincp = m.inclm;
    p.mp = m.mm + c.no * s.templ;
    p.argpp = m.argpm;
    p.nodep = m.nodem;
    if (deep) {
        // The Lyddane branch works on the node itself: reduce the angles.
        const double xlm = wrapTurns(p.mp + p.argpp + p.nodep);
        p.nodep = wrapTurns(p.nodep);
        p.argpp = wrapTurns(p.argpp);
        p.mp = wrapTurns(xlm - p.argpp - p.nodep);
    }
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

    const LongPeriod lp = longPeriodPeriodics(p, deep || !s.hasArgp ? sinCos(p.argpp) : s.argp);
    SinCos node;
    const SinCos e = solveKepler(lp, p, node);
    ShortPeriod sp;
    ErrorKind error = ErrorKind::none;
    if (!shortPeriodPeriodics(p, lp, e, node, sp, error)) return failure(error);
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
