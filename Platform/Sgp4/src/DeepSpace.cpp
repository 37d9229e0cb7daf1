// Deep space (SDP4): lunar-solar perturbations and the geopotential
// resonance of 12-hour and 24-hour orbits.
#include "Model.hpp"
#include "Trigonometry.hpp"

#include <cmath>

namespace platform::sgp4::detail {
namespace {

// Sun and Moon: eccentricities of their apparent orbits and mean motions.
constexpr double zes = 0.01675;
constexpr double zel = 0.05490;
// zns and znl act as rates per minute: lunarSolarPeriodics adds zns * t and znl * t to the epoch
// angles zmos and zmol, and secularAndResonanceSetUp scales the secular rates by them.
constexpr double zns = 1.19459e-5;
constexpr double znl = 1.5835218e-4;
// Earth rotation rate, rad/min.
constexpr double rptim = 4.37526908801129966e-3;

// What the common lunar-solar set-up hands to the secular set-up.
struct LunarSolarCommon {
    // Sine and cosine of the epoch inclination and the squared epoch eccentricity, computed once
    // here and read again by the secular set-up.
    double sinim, cosim, emsq;
    // Lunar (s, z) and solar (ss, sz) coefficients.
    double s1, s2, s3, s4, s5;
    double ss1, ss2, ss3, ss4, ss5;
    // Only the combinations the secular set-up reads are kept; the other z and sz values are used
    // up inside lunarSolarCommon.
    double z1, z3, z11, z13, z21, z23, z31, z33;
    double sz1, sz3, sz11, sz13, sz21, sz23, sz31, sz33;
};

// The Sun's and Moon's geometry at epoch and the amplitudes of their
// periodic terms (stored in `c`).
LunarSolarCommon lunarSolarCommon(Coefficients& c, double epoch) {
    constexpr double c1ss = 2.9864797e-6;
    constexpr double c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416;
    constexpr double zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905;
    constexpr double zsings = -0.98088458;
    // tc is the time since epoch at set-up and is zero, so everything here is evaluated at the
    // epoch itself and the tc terms drop out.
    constexpr double tc = 0.0;

    LunarSolarCommon k{};
    // Reads the Brouwer mean motion and the epoch elements from c, so those fields must be filled
    // before initialiseDeepSpace runs.
    const double nm = c.no;
    const double em = c.ecco;
    const double snodm = std::sin(c.nodeo);
    const double cnodm = std::cos(c.nodeo);
    const double sinomm = std::sin(c.argpo);
    const double cosomm = std::cos(c.argpo);
    k.sinim = std::sin(c.inclo);
    k.cosim = std::cos(c.inclo);
    k.emsq = em * em;
    const double emsq = k.emsq;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // The epoch offsets are zeroed, so lunarSolarPeriodics subtracts nothing from its sums and the
    // periodic terms at t = 0 are left in.
    c.peo = c.pinco = c.plo = c.pgho = c.pho = 0.0;
    const double day = epoch + 18261.5 + tc / 1440.0;
    // fmod keeps the sign of its argument, so this angle can be negative; only its sine and cosine
    // are used below.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, twoPi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 recovers the angle in the right quadrant from the two components; gam is then added
    // and xnodce taken away.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // First pass the Sun, second pass the Moon.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // The Sun pass measures the geometry against the satellite's own node; cc is the body's scale,
    // c1ss for the Sun and c1l for the Moon.
    double zcosh = cnodm, zsinh = snodm;
    double cc = c1ss;
    const double xnoi = 1.0 / nm;
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    double z1 = 0, z2 = 0, z3 = 0, z11 = 0, z12 = 0, z13 = 0, z21 = 0, z22 = 0, z23 = 0, z31 = 0, z32 = 0, z33 = 0;
    double ss1 = 0, ss2 = 0, ss3 = 0, ss4 = 0, ss6 = 0, ss7 = 0;
    double sz1 = 0, sz2 = 0, sz3 = 0, sz11 = 0, sz12 = 0, sz13 = 0, sz21 = 0, sz22 = 0, sz23 = 0, sz31 = 0,
           sz32 = 0, sz33 = 0;
    // Both passes compute the same quantities. After the Sun pass they are copied into the ss and
    // sz names and the geometry switches to the Moon, so after the loop the plain s and z names
    // hold the lunar values.
    for (int body = 1; body <= 2; ++body) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = k.cosim * a7 + k.sinim * a8;
        const double a4 = k.cosim * a9 + k.sinim * a10;
        const double a5 = -k.sinim * a7 + k.cosim * a8;
        const double a6 = -k.sinim * a9 + k.cosim * a10;

        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * emsq;
        z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * emsq;
        z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * emsq;
        z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // z1 to z3 are finished from their first values and z31 to z33, so these lines must stay
        // after both.
        z1 = z1 + z1 + betasq * z31;
        z2 = z2 + z2 + betasq * z32;
        z3 = z3 + z3 + betasq * z33;
        // s3 is the body's scale over the mean motion; s2, s4 and s1 follow from it through sqrt(1
        // - e^2) and e.
        s3 = cc * xnoi;
        s2 = -0.5 * s3 / rtemsq;
        s4 = s3 * rtemsq;
        s1 = -15.0 * em * s4;
        s5 = x1 * x3 + x2 * x4;
        s6 = x2 * x3 + x1 * x4;
        s7 = x2 * x4 - x1 * x3;

        if (body == 1) {
            // The solar s5 goes straight into k.ss5 because there is no local ss5; k.s5 receives
            // the lunar value after the loop.
            ss1 = s1; ss2 = s2; ss3 = s3; ss4 = s4; k.ss5 = s5; ss6 = s6; ss7 = s7;
            sz1 = z1; sz2 = z2; sz3 = z3;
            sz11 = z11; sz12 = z12; sz13 = z13;
            sz21 = z21; sz22 = z22; sz23 = z23;
            sz31 = z31; sz32 = z32; sz33 = z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            // For the Moon, zcosh and zsinh become cos and sin of the satellite's node minus the
            // lunar angle, by the angle-difference formulas; in the Sun pass they were cos and sin
            // of the node itself.
            zcosh = zcoshl * cnodm + zsinhl * snodm;
            zsinh = snodm * zcoshl - cnodm * zsinhl;
            cc = c1l;
        }
    }

    // Lunar and solar angles at epoch, wrapped to one turn; lunarSolarPeriodics advances them by
    // znl * t and zns * t.
    c.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, twoPi);
    c.zmos = std::fmod(6.2565837 + 0.017201977 * day, twoPi);

    // Solar periodic amplitudes.
    c.se2 = 2.0 * ss1 * ss6;
    c.se3 = 2.0 * ss1 * ss7;
    c.si2 = 2.0 * ss2 * sz12;
    c.si3 = 2.0 * ss2 * (sz13 - sz11);
    c.sl2 = -2.0 * ss3 * sz2;
    c.sl3 = -2.0 * ss3 * (sz3 - sz1);
    c.sl4 = -2.0 * ss3 * (-21.0 - 9.0 * emsq) * zes;
    c.sgh2 = 2.0 * ss4 * sz32;
    c.sgh3 = 2.0 * ss4 * (sz33 - sz31);
    c.sgh4 = -18.0 * ss4 * zes;
    c.sh2 = -2.0 * ss2 * sz22;
    c.sh3 = -2.0 * ss2 * (sz23 - sz21);

    // Lunar periodic amplitudes.
    c.ee2 = 2.0 * s1 * s6;
    c.e3 = 2.0 * s1 * s7;
    c.xi2 = 2.0 * s2 * z12;
    c.xi3 = 2.0 * s2 * (z13 - z11);
    c.xl2 = -2.0 * s3 * z2;
    c.xl3 = -2.0 * s3 * (z3 - z1);
    c.xl4 = -2.0 * s3 * (-21.0 - 9.0 * emsq) * zel;
    c.xgh2 = 2.0 * s4 * z32;
    c.xgh3 = 2.0 * s4 * (z33 - z31);
    c.xgh4 = -18.0 * s4 * zel;
    c.xh2 = -2.0 * s2 * z22;
    c.xh3 = -2.0 * s2 * (z23 - z21);

    // Hands the lunar values, left in the plain names by the second pass, and the saved solar ones
    // to secularAndResonanceSetUp.
    k.s1 = s1; k.s2 = s2; k.s3 = s3; k.s4 = s4; k.s5 = s5;
    k.ss1 = ss1; k.ss2 = ss2; k.ss3 = ss3; k.ss4 = ss4;
    k.z1 = z1; k.z3 = z3; k.z11 = z11; k.z13 = z13; k.z21 = z21; k.z23 = z23; k.z31 = z31; k.z33 = z33;
    k.sz1 = sz1; k.sz3 = sz3; k.sz11 = sz11; k.sz13 = sz13; k.sz21 = sz21; k.sz23 = sz23; k.sz31 = sz31;
    k.sz33 = sz33;
    return k;
}

// Secular lunar-solar rates and, for resonant orbits, the resonance terms.
void secularAndResonanceSetUp(Coefficients& c, const LunarSolarCommon& k, double eccsq, double xpidot) {
    using wgs72::xke;
    constexpr double q22 = 1.7891679e-6;
    constexpr double q31 = 2.1460748e-6;
    constexpr double q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6;
    constexpr double root44 = 7.3636953e-9;
    constexpr double root54 = 2.1765803e-9;
    constexpr double root32 = 3.7393792e-7;
    constexpr double root52 = 1.1428639e-7;
    constexpr double x2o3 = 2.0 / 3.0;
    constexpr double tc = 0.0;

    const double nm = c.no;
    const double em = c.ecco;
    const double inclm = c.inclo;
    const double sinim = k.sinim, cosim = k.cosim;
    const double emsq = k.emsq;

    // The two bands are disjoint, so at most one test sets irez. For example nm = 0.0043 rad/min
    // lies strictly between the first pair of bounds and gives 1; nm = 0.0088 with em = 0.7 gives
    // 2; nm = 0.0088 with em = 0.3 stays 0.
    c.irez = 0;
    if (nm < 0.0052359877 && nm > 0.0034906585) c.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) c.irez = 2;

    // Solar secular terms.
    const double ses = k.ss1 * zns * k.ss5;
    const double sis = k.ss2 * zns * (k.sz11 + k.sz13);
    const double sls = -zns * k.ss3 * (k.sz1 + k.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = k.ss4 * zns * (k.sz31 + k.sz33 - 6.0);
    double shs = -zns * k.ss2 * (k.sz21 + k.sz23);
    // Near 0 and 180 degrees the node rate is left out.
    const bool nearEquatorial = inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2;
    if (nearEquatorial) shs = 0.0;
    // When sinim is exactly zero the inclination is in the near-equatorial band, so shs is already
    // zero and the skipped division changes nothing.
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;

    // Lunar secular terms.
    c.dedt = ses + k.s1 * znl * k.s5;
    c.didt = sis + k.s2 * znl * (k.z11 + k.z13);
    c.dmdt = sls - znl * k.s3 * (k.z1 + k.z3 - 14.0 - 6.0 * emsq);
    const double sghl = k.s4 * znl * (k.z31 + k.z33 - 6.0);
    double shll = -znl * k.s2 * (k.z21 + k.z23);
    if (nearEquatorial) shll = 0.0;
    // The node terms feed the perigee rate through -cos i / sin i, the same split
    // lunarSolarPeriodics makes for its periodic terms.
    c.domdt = sgs + sghl;
    c.dnodt = shs;
    if (sinim != 0.0) {
        c.domdt = c.domdt - cosim / sinim * shll;
        c.dnodt = c.dnodt + shll / sinim;
    }

    // With tc zero this is gsto wrapped to one turn; it is computed before the early return but
    // only the resonance branches use it.
    const double theta = std::fmod(c.gsto + tc * rptim, twoPi);
    if (c.irez == 0) return;

    // aonv = (n / xke)^(2/3) is the reciprocal of aBrouwer; the resonance terms take one more
    // factor of it per degree.
    const double aonv = std::pow(nm / xke, x2o3);
    if (c.irez == 2) {
        // Half-day resonance: the geopotential terms of Molniya-like orbits,
        // with eccentricity functions fitted over three ranges.
        const double cosisq = cosim * cosim;
        const double e = c.ecco;
        // esq is the eccentricity squared handed in by the caller, eoc that times e.
        const double esq = eccsq;
        const double eoc = e * esq;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        // The g functions are polynomials in e fitted per range. For e = 0.68: g211 to g422 take
        // the second set, g520 the quadratic 1464.74 form (0.68 is not above 0.715), and g533,
        // g521, g532 the first set (0.68 is below 0.7).
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
            g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
            if (e > 0.715)
                g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
        }

        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 gains one factor of aonv per degree: n^2 aonv^2 for the 22 terms, then aonv^3,
        // aonv^4 and aonv^5; the 44 and 54 terms carry an extra factor of two.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        c.d2201 = temp * f220 * g201;
        c.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        c.d3210 = temp * f321 * g310;
        c.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        c.d4410 = temp * f441 * g410;
        c.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        c.d5220 = temp * f522 * g520;
        c.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        c.d5421 = temp * f542 * g521;
        c.d5433 = temp * f543 * g533;
        // The half-day resonance angle: mean anomaly plus twice the node minus twice theta,
        // wrapped to one turn.
        c.xlamo = std::fmod(c.mo + c.nodeo + c.nodeo - theta - theta, twoPi);
        // xfact is the secular rate of that angle less the mean motion, so resonanceRates gets
        // dλ/dt as xni + xfact.
        c.xfact = c.mdot + c.dmdt + 2.0 * (c.nodedot + c.dnodt - rptim) - c.no;
    } else {
        // One-day resonance: geostationary orbits.
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // A local del1 holds the common factor 3 n^2 aonv^2; the stored del1 is overwritten only
        // after del2 and del3 have used it.
        const double del1 = 3.0 * nm * nm * aonv * aonv;
        c.del2 = 2.0 * del1 * f220 * g200 * q22;
        c.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
        c.del1 = del1 * f311 * g310 * q31 * aonv;
        // The one-day resonance angle: mean anomaly, node and perigee less theta.
        c.xlamo = std::fmod(c.mo + c.nodeo + c.argpo - theta, twoPi);
        c.xfact = c.mdot + xpidot - rptim + c.dmdt + c.domdt + c.dnodt - c.no;
    }
}

// Rates of the resonance integrator at one state: dn/dt, dλ/dt, d²n/dt².
struct ResonanceRates {
    double xndt, xldot, xnddt;
};

ResonanceRates resonanceRates(const Coefficients& c, double xli, double xni, double atime) {
    constexpr double fasx2 = 0.13130908;
    constexpr double fasx4 = 2.8843198;
    constexpr double fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396;
    constexpr double g32 = 0.95240898;
    constexpr double g44 = 1.8014998;
    constexpr double g52 = 1.0508330;
    constexpr double g54 = 4.4108898;
    ResonanceRates r;
    // dλ/dt is the current integrated mean motion plus the fixed offset set up for the resonance
    // class.
    r.xldot = xni + c.xfact;
    // Reached only with irez 1 or 2, so this branch is the one-day case.
    if (c.irez != 2) {
        const SinCos a1 = sinCos(xli - fasx2);
        const SinCos a2 = sinCos(2.0 * (xli - fasx4));
        const SinCos a3 = sinCos(3.0 * (xli - fasx6));
        r.xndt = c.del1 * a1.s + c.del2 * a2.s + c.del3 * a3.s;
        r.xnddt = c.del1 * a1.c + 2.0 * c.del2 * a2.c + 3.0 * c.del3 * a3.c;
    } else {
        // The perigee moves linearly at its secular rate to the integrator's current time atime.
        const double xomi = c.argpo + c.argpdot * atime;
        const double x2omi = xomi + xomi;
        const double x2li = xli + xli;
        const SinCos t2201 = sinCos(x2omi + xli - g22), t2211 = sinCos(xli - g22);
        const SinCos t3210 = sinCos(xomi + xli - g32), t3222 = sinCos(-xomi + xli - g32);
        const SinCos t4410 = sinCos(x2omi + x2li - g44), t4422 = sinCos(x2li - g44);
        const SinCos t5220 = sinCos(xomi + xli - g52), t5232 = sinCos(-xomi + xli - g52);
        const SinCos t5421 = sinCos(xomi + x2li - g54), t5433 = sinCos(-xomi + x2li - g54);
        r.xndt = c.d2201 * t2201.s + c.d2211 * t2211.s + c.d3210 * t3210.s + c.d3222 * t3222.s +
                 c.d4410 * t4410.s + c.d4422 * t4422.s + c.d5220 * t5220.s + c.d5232 * t5232.s +
                 c.d5421 * t5421.s + c.d5433 * t5433.s;
        r.xnddt = c.d2201 * t2201.c + c.d2211 * t2211.c + c.d3210 * t3210.c + c.d3222 * t3222.c +
                  c.d5220 * t5220.c + c.d5232 * t5232.c +
                  2.0 * (c.d4410 * t4410.c + c.d4422 * t4422.c + c.d5421 * t5421.c + c.d5433 * t5433.c);
    }
    // Chain rule: dλ/dt times the derivative with respect to λ gives d²n/dt².
    r.xnddt = r.xnddt * r.xldot;
    return r;
}

} // namespace

// The common set-up must run first: it fills the amplitudes and geometry the secular set-up reads.
// c.gsto, c.mdot, c.nodedot and the epoch elements must already be set.
void initialiseDeepSpace(Coefficients& c, double epoch, double eccsq, double xpidot) {
    const LunarSolarCommon k = lunarSolarCommon(c, epoch);
    secularAndResonanceSetUp(c, k, eccsq, xpidot);
}

void deepSpaceSecular(const Coefficients& c, double t, MeanElements& m) {
    // Half-day steps of the Euler-Maclaurin integration, in minutes.
    constexpr double stepp = 720.0;
    constexpr double stepn = -720.0;
    // step2 is 720 squared over two, the factor of the second-order term in each step; it stays
    // positive for backward steps.
    constexpr double step2 = 259200.0;

    // Theta at t, which the resonant mean anomaly below needs.
    const double theta = std::fmod(c.gsto + t * rptim, twoPi);
    // The linear lunar-solar drift is applied first; the resonant mean anomaly further down reads
    // these updated node and perigee values.
    m.em = m.em + c.dedt * t;
    m.inclm = m.inclm + c.didt * t;
    m.argpm = m.argpm + c.domdt * t;
    m.nodem = m.nodem + c.dnodt * t;
    m.mm = m.mm + c.dmdt * t;

    if (c.irez == 0) return;

    // The integration always starts at epoch: the same steps in the same
    // order as a run that kept its state, so the result is the same.
    double atime = 0.0;
    double xni = c.no;
    double xli = c.xlamo;
    // Steps go forward or backward according to the sign of t.
    const double delt = t > 0.0 ? stepp : stepn;
    ResonanceRates r{};
    double ft = 0.0;
    for (;;) {
        r = resonanceRates(c, xli, xni, atime);
        // The negated test also ends the loop when t is NaN. For t = 2000: steps to atime 720 and
        // 1440, then |2000 - 1440| = 560 is below 720, so ft = 560. For t = -1000: one step to
        // -720, ft = -280.
        if (!(std::fabs(t - atime) >= stepp)) {
            ft = t - atime;
            break;
        }
        xli = xli + r.xldot * delt + r.xndt * step2;
        xni = xni + r.xndt * delt + r.xnddt * step2;
        atime = atime + delt;
    }

    // Second-order Taylor terms carry the last state over the remaining ft minutes.
    const double nm = xni + r.xndt * ft + r.xnddt * ft * ft * 0.5;
    const double xl = xli + r.xldot * ft + r.xndt * ft * ft * 0.5;
    // irez 2 undoes the half-day angle (two nodes, two theta), irez 1 the one-day angle (node,
    // perigee, theta), giving the mean anomaly.
    if (c.irez != 1)
        m.mm = xl - 2.0 * m.nodem + 2.0 * theta;
    else
        m.mm = xl - m.nodem - m.argpm + theta;
    const double dndt = nm - c.no;
    m.nm = c.no + dndt;
}

// Adds the solar and lunar periodic terms at t in place to eccentricity, inclination, node,
// perigee and mean anomaly.
void lunarSolarPeriodics(const Coefficients& c, double t, OperationMode mode, double& ep, double& inclp,
                         double& nodep, double& argpp, double& mp) {
    // Solar terms.
    double zm = c.zmos + zns * t;
    // zf approximates the true anomaly from the mean anomaly by the first-order equation of the
    // centre, M + 2e sin M.
    double zf = zm + 2.0 * zes * sinCos(zm).s;
    SinCos z = sinCos(zf);
    double f2 = 0.5 * z.s * z.s - 0.25;
    double f3 = -0.5 * z.s * z.c;
    const double ses = c.se2 * f2 + c.se3 * f3;
    const double sis = c.si2 * f2 + c.si3 * f3;
    const double sls = c.sl2 * f2 + c.sl3 * f3 + c.sl4 * z.s;
    const double sghs = c.sgh2 * f2 + c.sgh3 * f3 + c.sgh4 * z.s;
    const double shs = c.sh2 * f2 + c.sh3 * f3;
    // Lunar terms.
    zm = c.zmol + znl * t;
    zf = zm + 2.0 * zel * sinCos(zm).s;
    z = sinCos(zf);
    f2 = 0.5 * z.s * z.s - 0.25;
    f3 = -0.5 * z.s * z.c;
    const double sel = c.ee2 * f2 + c.e3 * f3;
    const double sil = c.xi2 * f2 + c.xi3 * f3;
    const double sll = c.xl2 * f2 + c.xl3 * f3 + c.xl4 * z.s;
    const double sghl = c.xgh2 * f2 + c.xgh3 * f3 + c.xgh4 * z.s;
    const double shll = c.xh2 * f2 + c.xh3 * f3;

    // Minus the epoch offsets, which set-up zeroes.
    const double pe = ses + sel - c.peo;
    const double pinc = sis + sil - c.pinco;
    const double pl = sls + sll - c.plo;
    double pgh = sghs + sghl - c.pgho;
    double ph = shs + shll - c.pho;

    // Inclination and eccentricity are updated first because the branch and the sines and cosines
    // use the perturbed inclination.
    inclp = inclp + pinc;
    ep = ep + pe;
    const SinCos incl = sinCos(inclp);
    const double sinip = incl.s, cosip = incl.c;

    // At and above 0.2 radians the node term is divided by sin i; below that the Lyddane branch
    // avoids the division.
    if (inclp >= 0.2) {
        // Applied directly.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        argpp = argpp + pgh;
        nodep = nodep + ph;
        mp = mp + pl;
    } else {
        // Low inclination: Lyddane's modification, through the components
        // of the inclination vector, which stay defined near zero.
        const SinCos node = sinCos(nodep);
        const double sinop = node.s, cosop = node.c;
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp = alfdp + dalf;
        betdp = betdp + dbet;
        // fmod keeps the sign, so a negative node is wrapped into one turn only in afspc mode.
        nodep = std::fmod(nodep, twoPi);
        if (nodep < 0.0 && mode == OperationMode::afspc) nodep = nodep + twoPi;
        double xls = mp + argpp + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls = xls + dls;
        const double xnoh = nodep;
        // atan2 returns the new node in (-pi, pi], taken from the perturbed inclination-vector
        // components.
        nodep = std::atan2(alfdp, betdp);
        if (nodep < 0.0 && mode == OperationMode::afspc) nodep = nodep + twoPi;
        // Keeps the node within pi of its value before the update. For xnoh = 6.2 and atan2 giving
        // 0.1, the gap 6.1 exceeds pi and 0.1 is smaller, so the node becomes 0.1 + 2pi ≈ 6.38.
        if (std::fabs(xnoh - nodep) > pi) {
            if (nodep < xnoh)
                nodep = nodep + twoPi;
            else
                nodep = nodep - twoPi;
        }
        mp = mp + pl;
        // The perigee is recovered from the perturbed total longitude xls once the new node and
        // mean anomaly are known.
        argpp = xls - mp - cosip * nodep;
    }
}

} // namespace platform::sgp4::detail
