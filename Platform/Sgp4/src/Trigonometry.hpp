#pragma once

// Sine and cosine for the propagation's inner loop: inline, both at once,
// exact to about one unit in the last place, and cheap rotations by the
// small angles the model's corrections mostly are.
#include "Model.hpp"

#include "Lanes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::sgp4::detail {

template <typename T>
struct SinCosOf {
    T s, c;
};
using SinCos = SinCosOf<double>;

// The polynomial part of sinCos on [-pi/4, pi/4]: Taylor series carried far
// enough to be exact to double precision. Written once for scalars and for
// pairs of lanes.
template <typename T>
[[gnu::always_inline]] inline void sinCosKernel(T r, T& sr, T& cr) {
    const T z = r * r;
    // 1/n! for the odd and even terms.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0;
    constexpr double s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0;
    constexpr double s17 = 1.0 / 355687428096000.0;
    constexpr double c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0, c10 = -1.0 / 3628800.0;
    constexpr double c12 = 1.0 / 479001600.0, c14 = -1.0 / 87178291200.0, c16 = 1.0 / 20922789888000.0;
    constexpr double c18 = -1.0 / 6402373705728000.0;
    // Estrin's scheme: the same sums in a shallower tree, so the terms are
    // computed side by side rather than one after the other.
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T sinTail = ((s3 + z * s5) + z2 * (s7 + z * s9)) + z4 * ((s11 + z * s13) + z2 * (s15 + z * s17));
    const T cosTail = ((c4 + z * c6) + z2 * (c8 + z * c10)) + z4 * ((c12 + z * c14) + z2 * (c16 + z * c18));
    sr = r + (r * z) * sinTail;
    cr = (1.0 - 0.5 * z) + z2 * cosTail;
}

// Reduction by multiples of pi/2 in three parts: pi/2 = p1 + p2 + p3, p1
// and p2 with 33 significant bits, so their products with the count are
// exact for the angles met here.
// `shifted` is the count plus 1.5 * 2^52: its low bits are the count's.
template <typename T>
[[gnu::always_inline]] inline T reduceQuarterTurns(T x, T& k, T& shifted) {
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double p1 = 1.57079632673412561417e+00;
    constexpr double p2 = 6.07710050630396597660e-11;
    constexpr double p3 = 2.02226624879595063154e-21;
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer
    shifted = x * twoOverPi + shifter;
    k = shifted - shifter;
    return ((x - k * p1) - k * p2) - k * p3;
}
template <typename T>
[[gnu::always_inline]] inline T reduceQuarterTurns(T x, T& k) {
    T shifted;
    return reduceQuarterTurns(x, k, shifted);
}

// Sine and cosine of the reduced angle moved to its quadrant.
[[gnu::always_inline]] inline SinCos toQuadrant(double sr, double cr, double k) {
    switch (static_cast<int64_t>(k) & 3) {
    case 0: return {sr, cr};
    case 1: return {cr, -sr};
    case 2: return {-sr, -cr};
    default: return {-cr, sr};
    }
}

// Sine and cosine together; exact to about one unit in the last place.
// Arguments beyond 1e5 radians go to the library.
[[gnu::always_inline]] inline SinCos sinCos(double x) {
    if (!(std::fabs(x) < 1.0e5)) [[unlikely]]
        return {std::sin(x), std::cos(x)};
    double k, sr, cr;
    sinCosKernel(reduceQuarterTurns(x, k), sr, cr);
    return toQuadrant(sr, cr, k);
}

// Two sines and cosines at once, in the two lanes of a vector register.
[[gnu::always_inline]] inline void sinCos(double x0, double x1, SinCos& out0, SinCos& out1) {
    if (!(std::fabs(x0) < 1.0e5 && std::fabs(x1) < 1.0e5)) [[unlikely]] {
        out0 = {std::sin(x0), std::cos(x0)};
        out1 = {std::sin(x1), std::cos(x1)};
        return;
    }
    using Double2 = double __attribute__((vector_size(16)));
    const Double2 x = {x0, x1};
    Double2 k, sr, cr;
    sinCosKernel(reduceQuarterTurns(x, k), sr, cr);
    out0 = toQuadrant(sr[0], cr[0], k[0]);
    out1 = toQuadrant(sr[1], cr[1], k[1]);
}

// Rotation by a small angle: a short series, truncation below 2e-21 for
// |d| <= 0.02.
template <typename T>
[[gnu::always_inline]] inline SinCosOf<T> rotatedBySmall(SinCosOf<T> a, T d) {
    const T d2 = d * d;
    const T sd = d * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0) * (1.0 - d2 * (1.0 / 42.0))));
    const T cd = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0) * (1.0 - d2 * (1.0 / 56.0))));
    return {a.s * cd + a.c * sd, a.c * cd - a.s * sd};
}

// Sine and cosine of a + d from those of a. Most corrections in the model
// are small angles, where a short series is exact to double precision and
// far cheaper than another sine and cosine.
[[gnu::always_inline]] inline SinCos rotated(SinCos a, double d) {
    if (std::fabs(d) <= 0.02) [[likely]]
        return rotatedBySmall(a, d);
    const SinCos r = sinCos(d);
    return {a.s * r.c + a.c * r.s, a.c * r.c - a.s * r.s};
}

// x less a whole number of turns: 2pi in three parts (the first two with
// 33 significant bits, so their products with the turn count are exact), as
// in sinCos.
inline constexpr double turnsPerRadian = 1.0 / twoPi;
template <typename T>
[[gnu::always_inline]] inline T lessTurns(T x, T turns) {
    constexpr double t1 = 4.0 * 1.57079632673412561417e+00;
    constexpr double t2 = 4.0 * 6.07710050630396597660e-11;
    constexpr double t3 = 4.0 * 2.02226624879595063154e-21;
    return ((x - turns * t1) - turns * t2) - turns * t3;
}

// x reduced by whole turns toward zero, as fmod(x, 2pi) does, but cheaper.
inline double wrapTurns(double x) {
    if (!(std::fabs(x) < 1.0e9)) return std::fmod(x, twoPi);
    return lessTurns(x, static_cast<double>(static_cast<int64_t>(x * turnsPerRadian)));
}


// The same operations on two satellites side by side. Every lane gives
// bit for bit what the scalar versions above give for it: the same
// arithmetic in the same order, and where a lane needs a rarer branch the
// scalar version is run for each lane.

// The scalar version for each lane in turn.
template <typename Scalar>
SinCosOf<Lanes> laneByLane(Scalar scalar) {
    double s[laneCount], c[laneCount];
    for (int i = 0; i < laneCount; ++i) {
        const SinCos one = scalar(i);
        s[i] = one.s;
        c[i] = one.c;
    }
    SinCosOf<Lanes> out;
    std::memcpy(&out.s, s, sizeof s);
    std::memcpy(&out.c, c, sizeof c);
    return out;
}

// Both lanes by the polynomial: every |x| below 1e5.
[[gnu::always_inline]] inline SinCosOf<Lanes> sinCosInRange(Lanes x) {
    Lanes k, shifted, sr, cr;
    sinCosKernel(reduceQuarterTurns(x, k, shifted), sr, cr);
    // Quadrant (as toQuadrant), in bit operations: odd ones swap sine and
    // cosine; bit 1 of q, and of q + 1, moved to the sign bit gives the
    // sign of the sine and of the cosine.
    const LaneMask q = reinterpret_cast<LaneMask>(shifted);
    const LaneMask odd = LaneMask{} - (q & 1);
    const Lanes s = select(odd, cr, sr);
    const Lanes c = select(odd, sr, cr);
    const auto withSign = [](Lanes x, LaneMask bit1) {
        return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) ^ ((bit1 & 2) << 62));
    };
    return {withSign(s, q), withSign(c, q + 1)};
}

[[gnu::always_inline]] inline SinCosOf<Lanes> sinCos(Lanes x) {
    if (!allLanes(absOf(x) < 1.0e5)) [[unlikely]] {
        return laneByLane([&](int i) { return sinCos(x[i]); });
    }
    return sinCosInRange(x);
}

// The scalar pair version for each lane in turn.
inline std::array<SinCosOf<Lanes>, 2> pairByPair(Lanes x0, Lanes x1) {
    double s0[laneCount], c0[laneCount], s1[laneCount], c1[laneCount];
    for (int i = 0; i < laneCount; ++i) {
        SinCos one0, one1;
        sinCos(x0[i], x1[i], one0, one1);
        s0[i] = one0.s;
        c0[i] = one0.c;
        s1[i] = one1.s;
        c1[i] = one1.c;
    }
    std::array<SinCosOf<Lanes>, 2> out;
    std::memcpy(&out[0].s, s0, sizeof s0);
    std::memcpy(&out[0].c, c0, sizeof c0);
    std::memcpy(&out[1].s, s1, sizeof s1);
    std::memcpy(&out[1].c, c1, sizeof c1);
    return out;
}

// The scalar pair version decides for both arguments at once (either out
// of range sends both to the library), so a lane with one argument out of
// range runs that version for its pair.
[[gnu::always_inline]] inline void sinCos(Lanes x0, Lanes x1, SinCosOf<Lanes>& out0, SinCosOf<Lanes>& out1) {
    if (!allLanes((absOf(x0) < 1.0e5) & (absOf(x1) < 1.0e5))) [[unlikely]] {
        const auto both = pairByPair(x0, x1);
        out0 = both[0];
        out1 = both[1];
        return;
    }
    out0 = sinCosInRange(x0);
    out1 = sinCosInRange(x1);
}

[[gnu::always_inline]] inline SinCosOf<Lanes> rotated(SinCosOf<Lanes> a, Lanes d) {
    if (!allLanes(absOf(d) <= 0.02)) [[unlikely]] {
        return laneByLane([&](int i) { return rotated({a.s[i], a.c[i]}, d[i]); });
    }
    return rotatedBySmall(a, d);
}

inline Lanes wrapTurns(Lanes x) {
    if (!allLanes(absOf(x) < 1.0e9)) [[unlikely]] {
        Lanes out = x;
        for (int i = 0; i < laneCount; ++i) out[i] = wrapTurns(x[i]);
        return out;
    }
    const Lanes turns = __builtin_convertvector(__builtin_convertvector(x * turnsPerRadian, LaneMask), Lanes);
    return lessTurns(x, turns);
}

} // namespace platform::sgp4::detail
