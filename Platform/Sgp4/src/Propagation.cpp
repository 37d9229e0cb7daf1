// Propagation, in the stages of the model: secular gravity and drag (with
// the deep-space secular terms), lunar-solar periodics (deep space),
// long-period periodics, Kepler's equation, short-period periodics, and the
// orientation vectors that give TEME position and velocity.
#include "Stages.hpp"

#include <cmath>
#include <cstdint>

namespace platform::sgp4 {
namespace {

using namespace detail;

constexpr double x2o3 = 2.0 / 3.0;

// Deep space: the semi-major axis from the secularly changed mean motion,
// the angles reduced for the Lyddane branch, the lunar-solar periodics and
// the long- and short-period coefficients of the perturbed inclination.
ErrorKind deepSpacePerturbed(const Coefficients& c, double t, OperationMode mode, const Secular<double>& s,
                             double em, Perturbed<double>& p) {
    using namespace wgs72;
    constexpr double temp4 = 1.5e-12;
    // The semi-major axis follows from the secularly changed mean motion by Kepler's third law, a
    // = (xke / nm)^(2/3), and is then scaled by the square of s.tempa from the secular stage.
    p.am = std::pow(xke / s.m.nm, x2o3) * s.tempa * s.tempa;
    // The mean motion is recomputed from the scaled axis, n = xke / a^1.5, so that the two stay
    // consistent for the later stages.
    p.nm = xke / (p.am * std::sqrt(p.am));
    // The eccentricity is floored at 1e-6 before the periodics, so a mean eccentricity of 0 enters
    // them as 1e-6.
    p.ep = em < 1.0e-6 ? 1.0e-6 : em;
    p.xincp = s.m.inclm;
    p.mp = s.m.mm + c.no * s.templ;
    // The Lyddane branch works on the node itself: reduce the angles.
    const double xlm = wrapTurns(p.mp + s.m.argpm + s.m.nodem);
    p.nodep = wrapTurns(s.m.nodem);
    p.argpp = wrapTurns(s.m.argpm);
    p.mp = wrapTurns(xlm - p.argpp - p.nodep);
    lunarSolarPeriodics(c, t, mode, p.ep, p.xincp, p.nodep, p.argpp, p.mp);
    // A negative inclination after the periodics describes the same orbit as its absolute value
    // with the node turned by pi and the perigee by -pi.
    if (p.xincp < 0.0) {
        p.xincp = -p.xincp;
        p.nodep = p.nodep + pi;
        p.argpp = p.argpp - pi;
    }
    // Checked only after the lunar-solar periodics, because they can move the eccentricity outside
    // [0, 1] even when the mean value was in range.
    if (p.ep < 0.0 || p.ep > 1.0) return ErrorKind::perturbedEccentricity;
    p.inclination = sinCos(p.xincp);
    const double sinip = p.inclination.s, cosip = p.inclination.c;
    p.aycof = -0.5 * j3oj2 * sinip;
    if (std::fabs(cosip + 1.0) > 1.5e-12)
        p.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
    else
        p.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
    const double cosisq = cosip * cosip;
    // These are recomputed from the perturbed inclination, so the later stages use it rather than
    // the epoch values stored in `c`.
    p.con41 = 3.0 * cosisq - 1.0;
    p.x1mth2 = 1.0 - cosisq;
    p.x7thm1 = 7.0 * cosisq - 1.0;
    return ErrorKind::none;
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
    const Coefficients& c = c_;
    const bool deep = model_ == Model::sdp4;

    // A non-finite time is rejected before any stage runs.
    if (!std::isfinite(t)) return failure(ErrorKind::notFinite);

    Secular<double> s = secularGravityAndDrag(c, t);
    if (deep) deepSpaceSecular(c, t, s.m);
    // The negated test also rejects a NaN mean motion.
    if (!(s.m.nm > 0.0)) return failure(ErrorKind::negativeMeanMotion);
    const double em = s.m.em - s.tempe;
    if (!meanEccentricityInRange(em)) return failure(ErrorKind::meanEccentricity);

    Perturbed<double> p;
    if (deep) {
        if (const ErrorKind error = deepSpacePerturbed(c, t, mode_, s, em, p); error != ErrorKind::none)
            return failure(error);
    } else {
        p = nearEarthPerturbed(c, s, em);
    }

    // The sine and cosine of the argument of perigee are reused from the secular stage when it has
    // them. Deep space always recomputes them, because the periodics change p.argpp.
    const LongPeriod<double> lp = longPeriodPeriodics(p, deep || !s.hasArgp ? sinCos(p.argpp) : s.argp);
    SinCos node;
    const SinCos e = solveKepler(lp, p, node);
    if (lp.pl < 0.0) return failure(ErrorKind::negativeSemiLatusRectum);
    // The first check reports a negative value, and this one catches NaN, which fails every
    // comparison.
    if (!(lp.pl >= 0.0)) return failure(ErrorKind::notFinite);
    const ShortPeriod<double> sp = shortPeriodPeriodics(p, lp, e, node);
    const Motion<double> motion = orientation(sp);
    StateVector out;
    out.position = motion.position;
    out.velocity = motion.velocity;

    // Decay is checked before finiteness, so a decayed orbit is reported as decayed even when its
    // vectors are not finite.
    if (sp.mrt < 1.0) return failure(ErrorKind::decayed);
    if (!allFinite(out)) return failure(ErrorKind::notFinite);
    return out;
}

StateVector Satellite::propagate(double minutes) const {
    StateVector s = propagateKilometres(minutes);
    // Kilometres become metres, and kilometres per second become metres per second, only on
    // success. A failed result passes through unscaled.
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
    // This is reached only for values outside the named enumerators.
    return "unknown error";
}

} // namespace platform::sgp4
