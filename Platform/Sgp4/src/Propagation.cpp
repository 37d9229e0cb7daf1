// Propagation: secular gravity and drag, deep-space secular and periodic
// terms, long-period periodics, Kepler's equation, short-period periodics and
// the orientation vectors that give TEME position and velocity.
#include "Model.hpp"

#include <cmath>

namespace platform::sgp4 {
namespace {

using namespace detail;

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
        const double delomg = c.omgcof * t;
        const double delmtemp = 1.0 + c.eta * std::cos(xmdf);
        const double delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        const double temp = delomg + delm;
        s.m.mm = xmdf + temp;
        s.m.argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        s.tempa = s.tempa - c.d2 * t2 - c.d3 * t3 - c.d4 * t4;
        s.tempe = s.tempe + c.bstar * c.cc5 * (std::sin(s.m.mm) - c.sinmao);
        s.templ = s.templ + c.t3cof * t3 + t4 * (c.t4cof + t * c.t5cof);
    }
    s.m.nm = c.no;
    s.m.em = c.ecco;
    s.m.inclm = c.inclo;
    return s;
}

// Osculating quantities after the short-period periodics.
struct ShortPeriod {
    double mrt, su, xnode, xinc, mvt, rvdot;
};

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
    constexpr double x2o3 = 2.0 / 3.0;
    constexpr double temp4 = 1.5e-12;
    const Coefficients& c = c_;
    const bool deep = model_ == Model::sdp4;

    if (!std::isfinite(t)) return failure(ErrorKind::notFinite);

    // Secular stage.
    Secular s = secularGravityAndDrag(c, t);
    MeanElements& m = s.m;
    if (deep) deepSpaceSecular(c, t, m);

    if (!(m.nm > 0.0)) return failure(ErrorKind::negativeMeanMotion);
    const double am = std::pow(xke / m.nm, x2o3) * s.tempa * s.tempa;
    const double nm = xke / std::pow(am, 1.5);
    double em = m.em - s.tempe;
    if (em >= 1.0 || em < -0.001 || !std::isfinite(em)) return failure(ErrorKind::meanEccentricity);
    if (em < 1.0e-6) em = 1.0e-6;
    double mm = m.mm + c.no * s.templ;
    double xlm = mm + m.argpm + m.nodem;

    double nodem = std::fmod(m.nodem, twoPi);
    double argpm = std::fmod(m.argpm, twoPi);
    xlm = std::fmod(xlm, twoPi);
    mm = std::fmod(xlm - argpm - nodem, twoPi);

    // Lunar-solar periodics (deep space).
    double ep = em;
    double xincp = m.inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip, cosip;
    double aycof = c.aycof, xlcof = c.xlcof, con41 = c.con41, x1mth2 = c.x1mth2, x7thm1 = c.x7thm1;
    if (deep) {
        lunarSolarPeriodics(c, t, mode_, ep, xincp, nodep, argpp, mp);
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + pi;
            argpp = argpp - pi;
        }
        if (ep < 0.0 || ep > 1.0) return failure(ErrorKind::perturbedEccentricity);
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        aycof = -0.5 * j3oj2 * sinip;
        if (std::fabs(cosip + 1.0) > 1.5e-12)
            xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
        else
            xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
    } else {
        // Near Earth the inclination has no secular change.
        sinip = c.sinio;
        cosip = c.cosio;
    }

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation for E + ω, with the step limited for stability.
    const double u = std::fmod(xl - nodep, twoPi);
    double eo1 = u;
    double tem5 = 9999.9;
    double sineo1 = 0, coseo1 = 0;
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period preliminary quantities.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    if (pl < 0.0) return failure(ErrorKind::negativeSemiLatusRectum);
    if (!(pl >= 0.0)) return failure(ErrorKind::notFinite);

    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * j2 * temp;
    const double temp2 = temp1 * temp;

    // Short-period periodics.
    if (deep) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

    // Orientation vectors.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    StateVector out;
    out.position = {(mrt * ux) * radiusEarthKm, (mrt * uy) * radiusEarthKm, (mrt * uz) * radiusEarthKm};
    out.velocity = {(mvt * ux + rvdot * vx) * velocityKmPerSecond, (mvt * uy + rvdot * vy) * velocityKmPerSecond,
                    (mvt * uz + rvdot * vz) * velocityKmPerSecond};

    if (mrt < 1.0) return failure(ErrorKind::decayed);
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
