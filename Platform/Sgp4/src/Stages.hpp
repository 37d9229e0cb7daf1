#pragma once

// The propagation stages shared by the satellite-at-a-time path and the
// batch path: secular gravity and drag, long-period periodics, Kepler's
// equation, short-period periodics and the orientation vectors. Each is a
// template over the number type: double for one satellite, Lanes for two
// side by side. `C` is the satellite's Coefficients or the batch's lane
// copy of the near-Earth ones (same field names).
#include "Lanes.hpp"
#include "Model.hpp"
#include "Trigonometry.hpp"

#include <array>

namespace platform::sgp4::detail {

// Secular stage result: mean elements at t plus the drag factors.
template <typename T>
struct Secular {
    MeanElementsOf<T> m;
    T tempa, tempe, templ;
    SinCosOf<T> argp;  // of m.argpm, near Earth with full drag only
    bool hasArgp = false;
};

// Secular gravity and atmospheric drag on the epoch elements.
template <typename T, typename C>
[[gnu::always_inline]] inline Secular<T> secularGravityAndDrag(const C& c, T t) {
    Secular<T> s;
    const T xmdf = c.mo + c.mdot * t;
    const T argpdf = c.argpo + c.argpdot * t;
    const T nodedf = c.nodeo + c.nodedot * t;
    s.m.argpm = argpdf;
    s.m.mm = xmdf;
    const T t2 = t * t;
    s.m.nodem = nodedf + c.nodecf * t2;
    s.tempa = 1.0 - c.cc1 * t;
    s.tempe = c.bstar * c.cc4 * t;
    s.templ = c.t2cof * t2;

    if (!c.simplifiedDrag) {
        // Both angles at once; the perigee's moves by the same small drag
        // term as the mean anomaly, so its sine and cosine follow by rotation.
        SinCosOf<T> xmdfAngle{}, argpdfAngle{};
        sinCos(xmdf, argpdf, xmdfAngle, argpdfAngle);
        const T delomg = c.omgcof * t;
        const T delmtemp = 1.0 + c.eta * xmdfAngle.c;
        const T delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        const T temp = delomg + delm;
        s.m.mm = xmdf + temp;
        s.m.argpm = argpdf - temp;
        s.argp = rotated(argpdfAngle, -temp);
        s.hasArgp = true;
        const T t3 = t2 * t;
        const T t4 = t3 * t;
        s.tempa = s.tempa - c.d2 * t2 - c.d3 * t3 - c.d4 * t4;
        s.tempe = s.tempe + c.bstar * c.cc5 * (rotated(xmdfAngle, temp).s - c.sinmao);
        s.templ = s.templ + c.t3cof * t3 + t4 * (c.t4cof + t * c.t5cof);
    }
    s.m.nm = c.no;
    s.m.em = c.ecco;
    s.m.inclm = c.inclo;
    return s;
}

// The mean eccentricity the model can go on with.
template <typename T>
[[gnu::always_inline]] inline auto meanEccentricityInRange(T em) {
    return (em < 1.0) & (em >= -0.001) & finite(em);
}

// Mean elements after drag and all periodic corrections but the short ones.
template <typename T>
struct Perturbed {
    T am, nm;  // semi-major axis (Earth radii), mean motion
    T ep, xincp, nodep, argpp, mp;
    SinCosOf<T> inclination;
    T aycof, xlcof, con41, x1mth2, x7thm1;
};

// Near Earth: drag on the semi-major axis, the epoch inclination and its
// fixed long- and short-period coefficients (no lunar-solar terms).
template <typename T, typename C>
[[gnu::always_inline]] inline Perturbed<T> nearEarthPerturbed(const C& c, const Secular<T>& s, T em) {
    using namespace wgs72;
    Perturbed<T> p;
    // Near Earth the mean motion has no secular change, so its power is fixed.
    p.am = c.aBrouwer * s.tempa * s.tempa;
    p.nm = xke / (p.am * sqrtOf(p.am));
    p.ep = select(em < 1.0e-6, splat<T>(1.0e-6), em);
    p.xincp = s.m.inclm;
    p.mp = s.m.mm + c.no * s.templ;
    p.argpp = s.m.argpm;
    p.nodep = s.m.nodem;
    p.aycof = c.aycof;
    p.xlcof = c.xlcof;
    p.con41 = c.con41;
    p.x1mth2 = c.x1mth2;
    p.x7thm1 = c.x7thm1;
    p.inclination = {c.sinio, c.cosio};
    return p;
}

// Long-period periodics: the eccentricity vector components and the mean
// longitude that Kepler's equation starts from.
template <typename T>
struct LongPeriod {
    T axnl, aynl;
    T xlRest;  // mean longitude less mp + argpp + nodep
    // Short-period quantities that do not depend on the eccentric anomaly,
    // worked out before Kepler's equation so that they are ready after it.
    T el2, pl, betal, invOnePlusBetal, sqrtPl, sqrtAm, temp1, temp2;
};

template <typename T>
[[gnu::always_inline]] inline LongPeriod<T> longPeriodPeriodics(const Perturbed<T>& p, SinCosOf<T> argp) {
    const T axnl = p.ep * argp.c;
    const T temp = 1.0 / (p.am * (1.0 - p.ep * p.ep));
    const T aynl = p.ep * argp.s + temp * p.aycof;
    LongPeriod<T> lp;
    lp.axnl = axnl;
    lp.aynl = aynl;
    lp.xlRest = temp * p.xlcof * axnl;
    lp.el2 = axnl * axnl + aynl * aynl;
    lp.pl = p.am * (1.0 - lp.el2);
    lp.betal = sqrtOf(1.0 - lp.el2);
    lp.invOnePlusBetal = 1.0 / (1.0 + lp.betal);
    lp.sqrtPl = sqrtOf(lp.pl);
    lp.sqrtAm = sqrtOf(p.am);
    const T invPl = 1.0 / lp.pl;
    lp.temp1 = 0.5 * wgs72::j2 * invPl;
    lp.temp2 = lp.temp1 * invPl;
    return lp;
}

// Whether Kepler's iteration goes on after `step` (a NaN step goes on, as
// a comparison with NaN fails).
[[gnu::always_inline]] inline bool stepStillLarge(double step, double enough) { return !(std::fabs(step) < enough); }
[[gnu::always_inline]] inline LaneMask stepStillLarge(Lanes step, Lanes enough) { return ~(absOf(step) < enough); }

// Kepler's equation for E + ω: u = E - axnl sin E + aynl cos E. One
// fixed-point step gives a start already within about e^2, then Halley's
// method (cubic, the step limited for stability as the model limits its
// Newton step) until the step is so small that the next would vanish in
// double precision. Returns the sine and cosine of the solution. Lanes
// that have converged keep their value while the others go on.
template <typename T>
[[gnu::always_inline]] inline SinCosOf<T> solveKepler(const LongPeriod<T>& lp, const Perturbed<T>& p,
                                                      SinCosOf<T>& node) {
    const T u = wrapTurns(p.mp + p.argpp + lp.xlRest);
    SinCosOf<T> start{};
    sinCos(u, p.nodep, start, node);
    // Steps below this leave an error of order e * step^3: below 1e-16 for
    // near-circular orbits; eccentric ones iterate to a tighter step.
    const T enough = select(lp.el2 < 1.0e-2, splat<T>(1.0e-5), splat<T>(1.0e-10));
    T eo1 = u + (lp.axnl * start.s - lp.aynl * start.c);
    SinCosOf<T> e = rotated(start, eo1 - u);
    auto iterating = everyLane<T>();
    for (int ktr = 1; ktr <= 10; ++ktr) {
        const T f = u - lp.aynl * e.c + lp.axnl * e.s - eo1;
        const T d = 1.0 - e.c * lp.axnl - e.s * lp.aynl;
        const T curvature = lp.aynl * e.c - lp.axnl * e.s;
        T step = f / (d - 0.5 * f * curvature);
        step = select(absOf(step) >= 0.95, select(step > 0.0, splat<T>(0.95), splat<T>(-0.95)), step);
        eo1 = select(iterating, eo1 + step, eo1);
        const SinCosOf<T> next = rotated(start, eo1 - u);
        e = {select(iterating, next.s, e.s), select(iterating, next.c, e.c)};
        iterating = iterating & stepStillLarge(step, enough);
        if (!anyLane(iterating)) break;
    }
    return e;
}

// Osculating radius, argument of latitude, node, inclination and the radial
// and transverse velocity after the short-period periodics.
template <typename T>
struct ShortPeriod {
    T mrt, mvt, rvdot;
    SinCosOf<T> su, node, inclination;
};

// 1 / |(s, c)| for a vector of nearly unit length: one Newton step for
// 1/sqrt when it is that close, so no division.
[[gnu::always_inline]] inline double inverseLength(double n2) {
    return std::fabs(n2 - 1.0) < 1.0e-6 ? 1.5 - 0.5 * n2 : 1.0 / std::sqrt(n2);
}
[[gnu::always_inline]] inline Lanes inverseLength(Lanes n2) {
    const LaneMask close = absOf(n2 - 1.0) < 1.0e-6;
    if (allLanes(close)) [[likely]]
        return 1.5 - 0.5 * n2;
    return select(close, 1.5 - 0.5 * n2, 1.0 / sqrtOf(n2));
}

// Needs lp.pl >= 0 (the caller checks).
template <typename T>
[[gnu::always_inline]] inline ShortPeriod<T> shortPeriodPeriodics(const Perturbed<T>& p, const LongPeriod<T>& lp,
                                                                  SinCosOf<T> e, SinCosOf<T> node) {
    using namespace wgs72;
    const T esine = lp.axnl * e.s - lp.aynl * e.c;
    const T ecose = lp.axnl * e.c + lp.aynl * e.s;
    const T am = p.am;
    const T rl = am * (1.0 - ecose);
    const T invRl = 1.0 / rl;
    const T rdotl = lp.sqrtAm * esine * invRl;
    const T rvdotl = lp.sqrtPl * invRl;
    const T temp = esine * lp.invOnePlusBetal;
    const T amOverRl = am * invRl;
    const T sinu = amOverRl * (e.s - lp.aynl - lp.axnl * temp);
    const T cosu = amOverRl * (e.c - lp.axnl + lp.aynl * temp);
    const T sin2u = (cosu + cosu) * sinu;
    const T cos2u = 1.0 - 2.0 * sinu * sinu;
    const T temp1 = lp.temp1, temp2 = lp.temp2;

    const T cosip = p.inclination.c, sinip = p.inclination.s;
    ShortPeriod<T> out;
    out.mrt = rl * (1.0 - 1.5 * temp2 * lp.betal * p.con41) + 0.5 * temp1 * p.x1mth2 * cos2u;
    // (sinu, cosu) has unit length up to the Kepler residual.
    const T norm = inverseLength(sinu * sinu + cosu * cosu);
    out.su = rotated(SinCosOf<T>{sinu * norm, cosu * norm}, -0.25 * temp2 * p.x7thm1 * sin2u);
    out.node = rotated(node, 1.5 * temp2 * cosip * sin2u);
    out.inclination = rotated(p.inclination, 1.5 * temp2 * cosip * sinip * cos2u);
    const T nmOverXke = p.nm * (1.0 / xke);
    out.mvt = rdotl - nmOverXke * temp1 * p.x1mth2 * sin2u;
    out.rvdot = rvdotl + nmOverXke * temp1 * (p.x1mth2 * cos2u + 1.5 * p.con41);
    return out;
}

// TEME position (km) and velocity (km/s).
template <typename T>
struct Motion {
    std::array<T, 3> position, velocity;
};

// Position and velocity from the orientation vectors.
template <typename T>
[[gnu::always_inline]] inline Motion<T> orientation(const ShortPeriod<T>& sp) {
    using namespace wgs72;
    const T sinsu = sp.su.s, cossu = sp.su.c;
    const T snod = sp.node.s, cnod = sp.node.c;
    const T sini = sp.inclination.s, cosi = sp.inclination.c;
    const T xmx = -snod * cosi;
    const T xmy = cnod * cosi;
    const T ux = xmx * sinsu + cnod * cossu;
    const T uy = xmy * sinsu + snod * cossu;
    const T uz = sini * sinsu;
    const T vx = xmx * cossu - cnod * sinsu;
    const T vy = xmy * cossu - snod * sinsu;
    const T vz = sini * cossu;
    Motion<T> out;
    out.position = {(sp.mrt * ux) * radiusEarthKm, (sp.mrt * uy) * radiusEarthKm, (sp.mrt * uz) * radiusEarthKm};
    out.velocity = {(sp.mvt * ux + sp.rvdot * vx) * velocityKmPerSecond,
                    (sp.mvt * uy + sp.rvdot * vy) * velocityKmPerSecond,
                    (sp.mvt * uz + sp.rvdot * vz) * velocityKmPerSecond};
    return out;
}

} // namespace platform::sgp4::detail
