// The batch path: near-Earth satellites with full drag two at a time
// through the same stage templates as one satellite, so every lane computes
// exactly what the satellite alone would. A lane that fails any check is
// done again alone, which also gives it the satellite's own error.
#include "Stages.hpp"
#include "Log/Precondition.hpp"

#include <atomic>
#include <cstdint>

namespace platform::sgp4 {
namespace {

using namespace detail;

// The near-Earth coefficients of two satellites, one per lane, under the
// names the stages read.
struct LaneCoefficients {
    static constexpr bool simplifiedDrag = false;
    Lanes no, ecco, inclo, nodeo, argpo, mo, bstar;
    Lanes mdot, argpdot, nodedot, nodecf;
    Lanes cc1, cc4, cc5, t2cof, t3cof, t4cof, t5cof;
    Lanes d2, d3, d4, omgcof, xmcof, eta, delmo, sinmao;
    Lanes aycof, xlcof, con41, x1mth2, x7thm1;
    Lanes sinio, cosio, aBrouwer;
};

static_assert(laneCount == 2, "the lanes are filled from a pair of satellites");

// Built for every pair on every round: a handful of shuffles, against the
// hundreds of operations of one propagation.
[[gnu::always_inline]] inline LaneCoefficients lanesOf(const Coefficients& a, const Coefficients& b) {
    const auto both = [&](double Coefficients::*field) { return Lanes{a.*field, b.*field}; };
    using C = Coefficients;
    return {
        .no = both(&C::no),         .ecco = both(&C::ecco),       .inclo = both(&C::inclo),
        .nodeo = both(&C::nodeo),   .argpo = both(&C::argpo),     .mo = both(&C::mo),
        .bstar = both(&C::bstar),   .mdot = both(&C::mdot),       .argpdot = both(&C::argpdot),
        .nodedot = both(&C::nodedot), .nodecf = both(&C::nodecf), .cc1 = both(&C::cc1),
        .cc4 = both(&C::cc4),       .cc5 = both(&C::cc5),         .t2cof = both(&C::t2cof),
        .t3cof = both(&C::t3cof),   .t4cof = both(&C::t4cof),     .t5cof = both(&C::t5cof),
        .d2 = both(&C::d2),         .d3 = both(&C::d3),           .d4 = both(&C::d4),
        .omgcof = both(&C::omgcof), .xmcof = both(&C::xmcof),     .eta = both(&C::eta),
        .delmo = both(&C::delmo),   .sinmao = both(&C::sinmao),   .aycof = both(&C::aycof),
        .xlcof = both(&C::xlcof),   .con41 = both(&C::con41),     .x1mth2 = both(&C::x1mth2),
        .x7thm1 = both(&C::x7thm1), .sinio = both(&C::sinio),     .cosio = both(&C::cosio),
        .aBrouwer = both(&C::aBrouwer),
    };
}

// One group's propagation; lanes in `failed` must be done again alone.
Motion<Lanes> propagateLanes(const LaneCoefficients& c, Lanes t, LaneMask& failed) {
    const Secular<Lanes> s = secularGravityAndDrag(c, t);
    const Lanes em = s.m.em - s.tempe;
    failed = ~finite(t) | ~meanEccentricityInRange(em);
    const Perturbed<Lanes> p = nearEarthPerturbed(c, s, em);
    const LongPeriod<Lanes> lp = longPeriodPeriodics(p, s.argp);
    SinCosOf<Lanes> node;
    const SinCosOf<Lanes> e = solveKepler(lp, p, node);
    failed |= ~(lp.pl >= 0.0);
    const ShortPeriod<Lanes> sp = shortPeriodPeriodics(p, lp, e, node);
    const Motion<Lanes> motion = orientation(sp);
    failed |= sp.mrt < 1.0;
    // A sum is finite only if every term is (an overflow to infinity merely
    // sends the lane to the one-by-one path, which decides).
    const auto& [x, y, z] = motion.position;
    const auto& [vx, vy, vz] = motion.velocity;
    failed |= ~finite(((x + y) + (z + vx)) + (vy + vz));
    return motion;
}

// Worth a lane: near Earth with full drag, a positive mean motion, and
// nearly circular (eccentric orbits turn by large angles in Kepler's
// equation, which the lanes would do one at a time anyway).
bool suitsLanes(Model model, const Coefficients& c) {
    return model == Model::sgp4 && !c.simplifiedDrag && c.no > 0.0 && c.ecco < 0.01;
}

// The living LaneCount's counter, if any: read once per call, so a pass
// costs nothing more while nobody counts.
std::atomic<std::atomic<uint64_t>*> laneCounter{nullptr};

} // namespace

void propagateTogether(std::span<const Satellite* const> satellites, std::span<const double> minutes,
                       std::span<StateVector> out) {
    platform::precondition(minutes.size() == satellites.size() && out.size() == satellites.size(),
                           "propagateTogether", "one time and one result per satellite");
    constexpr size_t nobody = SIZE_MAX;
    size_t waiting = nobody;  // a satellite that suits the lanes, still without a partner
    uint64_t fromLanes = 0;
    for (size_t i = 0; i < satellites.size(); ++i) {
        const Satellite& satellite = *satellites[i];
        if (!suitsLanes(satellite.model_, satellite.c_)) {
            out[i] = satellite.propagate(minutes[i]);
            continue;
        }
        if (waiting == nobody) {
            waiting = i;
            continue;
        }
        const size_t members[laneCount] = {waiting, i};
        waiting = nobody;
        const Lanes t{minutes[members[0]], minutes[members[1]]};
        LaneMask failed;
        const Motion<Lanes> motion =
            propagateLanes(lanesOf(satellites[members[0]]->c_, satellites[members[1]]->c_), t, failed);
        for (int lane = 0; lane < laneCount; ++lane) {
            StateVector& s = out[members[lane]];
            if (failed[lane]) {
                s = satellites[members[lane]]->propagate(t[lane]);
                continue;
            }
            // Kilometres to metres, as Satellite::propagate does.
            for (int k = 0; k < 3; ++k) {
                s.position[k] = motion.position[k][lane] * 1000.0;
                s.velocity[k] = motion.velocity[k][lane] * 1000.0;
            }
            s.error = ErrorKind::none;
            ++fromLanes;
        }
    }
    if (waiting != nobody) out[waiting] = satellites[waiting]->propagate(minutes[waiting]);
    if (fromLanes != 0)
        if (std::atomic<uint64_t>* counter = laneCounter.load(std::memory_order_relaxed))
            counter->fetch_add(fromLanes, std::memory_order_relaxed);
}

LaneCount::LaneCount() {
    std::atomic<uint64_t>* none = nullptr;
    platform::precondition(laneCounter.compare_exchange_strong(none, &count_), "LaneCount", "one at a time");
}

LaneCount::~LaneCount() { laneCounter.store(nullptr); }

} // namespace platform::sgp4
