#pragma once

// Two doubles side by side (one satellite each) in one SSE2 register, for
// the batch path.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace platform::sgp4::detail {

using Lanes = double __attribute__((vector_size(16)));
using LaneMask = int64_t __attribute__((vector_size(16)));  // all ones or zero per lane
inline constexpr int laneCount = 2;

// A per-lane choice, and its scalar twin so that one template serves both.
// (Masks here always come from comparisons: all ones or all zeros, so plain
// bit operations choose; `m ? a : b` would test every lane against zero
// again, which SSE2 cannot do for 64-bit lanes in one instruction.)
[[gnu::always_inline]] inline Lanes select(LaneMask m, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & m) | (reinterpret_cast<LaneMask>(b) & ~m));
}
[[gnu::always_inline]] inline double select(bool m, double a, double b) { return m ? a : b; }

// The same value in every lane (or the value itself).
template <typename T>
[[gnu::always_inline]] inline T splat(double x) {
    return T{} + x;
}

[[gnu::always_inline]] inline bool allLanes(LaneMask m) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == (1 << laneCount) - 1;
}
[[gnu::always_inline]] inline bool anyLane(LaneMask m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0; }
[[gnu::always_inline]] inline bool anyLane(bool m) { return m; }

[[gnu::always_inline]] inline Lanes absOf(Lanes x) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & INT64_MAX);
}
[[gnu::always_inline]] inline double absOf(double x) { return std::fabs(x); }

[[gnu::always_inline]] inline Lanes sqrtOf(Lanes x) {
    return _mm_sqrt_pd(x);
}
[[gnu::always_inline]] inline double sqrtOf(double x) { return std::sqrt(x); }

// Finite: x - x is zero for finite x and NaN otherwise.
[[gnu::always_inline]] inline LaneMask finite(Lanes x) { return (x - x) == 0.0; }
[[gnu::always_inline]] inline bool finite(double x) { return std::isfinite(x); }

// A condition true in every lane.
template <typename T>
[[gnu::always_inline]] inline auto everyLane() {
    if constexpr (sizeof(T) == sizeof(double))
        return true;
    else
        return LaneMask{} == 0;
}

} // namespace platform::sgp4::detail
