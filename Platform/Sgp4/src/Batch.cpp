// The batch path: near-Earth satellites with full drag four at a time
// through the same stage templates as one satellite, so every lane computes
// exactly what the satellite alone would. A lane that fails any check is
// done again alone, which also gives it the satellite's own error.
#include "Stages.hpp"

#include <utility>

namespace platform::sgp4 {
namespace {

using namespace detail;

// The near-Earth coefficients of four satellites, one per lane, under the
// names the stages read.
struct LaneCoefficients {
    static constexpr bool simplifiedDrag = false;
    Lanes no, ecco, inclo, nodeo, argpo, mo, bstar;
    Lanes mdot, argpdot, nodedot, nodecf;
    Lanes cc1, cc4, cc5, t2cof, t3cof, t4cof, t5cof;
    Lanes d2, d3, d4, omgcof, xmcof, eta, delmo, sinmao;
    Lanes aycof, xlcof, con41, x1mth2, x7thm1;
    Lanes sinio, cosio, aBrouwer;

    void setLane(int lane, const Coefficients& c) {
        const double Coefficients::*scalars[] = {
            &Coefficients::no,     &Coefficients::ecco,    &Coefficients::inclo,   &Coefficients::nodeo,
            &Coefficients::argpo,  &Coefficients::mo,      &Coefficients::bstar,   &Coefficients::mdot,
            &Coefficients::argpdot, &Coefficients::nodedot, &Coefficients::nodecf, &Coefficients::cc1,
            &Coefficients::cc4,    &Coefficients::cc5,     &Coefficients::t2cof,   &Coefficients::t3cof,
            &Coefficients::t4cof,  &Coefficients::t5cof,   &Coefficients::d2,      &Coefficients::d3,
            &Coefficients::d4,     &Coefficients::omgcof,  &Coefficients::xmcof,   &Coefficients::eta,
            &Coefficients::delmo,  &Coefficients::sinmao,  &Coefficients::aycof,   &Coefficients::xlcof,
            &Coefficients::con41,  &Coefficients::x1mth2,  &Coefficients::x7thm1,  &Coefficients::sinio,
            &Coefficients::cosio,  &Coefficients::aBrouwer};
        Lanes LaneCoefficients::*lanes[] = {
            &LaneCoefficients::no,     &LaneCoefficients::ecco,    &LaneCoefficients::inclo,
            &LaneCoefficients::nodeo,  &LaneCoefficients::argpo,   &LaneCoefficients::mo,
            &LaneCoefficients::bstar,  &LaneCoefficients::mdot,    &LaneCoefficients::argpdot,
            &LaneCoefficients::nodedot, &LaneCoefficients::nodecf, &LaneCoefficients::cc1,
            &LaneCoefficients::cc4,    &LaneCoefficients::cc5,     &LaneCoefficients::t2cof,
            &LaneCoefficients::t3cof,  &LaneCoefficients::t4cof,   &LaneCoefficients::t5cof,
            &LaneCoefficients::d2,     &LaneCoefficients::d3,      &LaneCoefficients::d4,
            &LaneCoefficients::omgcof, &LaneCoefficients::xmcof,   &LaneCoefficients::eta,
            &LaneCoefficients::delmo,  &LaneCoefficients::sinmao,  &LaneCoefficients::aycof,
            &LaneCoefficients::xlcof,  &LaneCoefficients::con41,   &LaneCoefficients::x1mth2,
            &LaneCoefficients::x7thm1, &LaneCoefficients::sinio,   &LaneCoefficients::cosio,
            &LaneCoefficients::aBrouwer};
        static_assert(std::size(scalars) == std::size(lanes));
        for (size_t f = 0; f < std::size(lanes); ++f) (this->*lanes[f])[lane] = c.*scalars[f];
    }
};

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

// The times of one group's satellites, built in registers.
template <size_t... lane>
Lanes gather(std::span<const double> minutes, const std::array<uint32_t, laneCount>& members,
             std::index_sequence<lane...>) {
    return Lanes{minutes[members[lane]]...};
}

} // namespace

struct SatelliteBatch::Groups {
    std::vector<LaneCoefficients> coefficients;
    std::vector<std::array<uint32_t, laneCount>> members;
    std::vector<uint32_t> alone;
};

SatelliteBatch::SatelliteBatch(std::vector<Satellite> satellites)
    : satellites_(std::move(satellites)), groups_(std::make_unique<Groups>()) {
    std::vector<uint32_t> laned;
    for (uint32_t i = 0; i < satellites_.size(); ++i)
        (suitsLanes(satellites_[i].model_, satellites_[i].c_) ? laned : groups_->alone).push_back(i);
    // A last, partial group is left to the one-by-one path.
    const size_t whole = laned.size() / laneCount * laneCount;
    groups_->alone.insert(groups_->alone.end(), laned.begin() + static_cast<ptrdiff_t>(whole), laned.end());
    for (size_t g = 0; g < whole; g += laneCount) {
        LaneCoefficients& c = groups_->coefficients.emplace_back();
        std::array<uint32_t, laneCount>& members = groups_->members.emplace_back();
        for (int lane = 0; lane < laneCount; ++lane) {
            members[lane] = laned[g + lane];
            c.setLane(lane, satellites_[members[lane]].c_);
        }
    }
}

SatelliteBatch::~SatelliteBatch() = default;
SatelliteBatch::SatelliteBatch(SatelliteBatch&&) noexcept = default;
SatelliteBatch& SatelliteBatch::operator=(SatelliteBatch&&) noexcept = default;

void SatelliteBatch::propagateKilometres(std::span<const double> minutes, std::span<StateVector> out) const {
    for (size_t g = 0; g < groups_->coefficients.size(); ++g) {
        const auto& members = groups_->members[g];
        const Lanes t = gather(minutes, members, std::make_index_sequence<laneCount>{});
        LaneMask failed;
        const Motion<Lanes> motion = propagateLanes(groups_->coefficients[g], t, failed);
        for (int lane = 0; lane < laneCount; ++lane) {
            StateVector& s = out[members[lane]];
            if (failed[lane]) {
                s = satellites_[members[lane]].propagateKilometres(t[lane]);
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                s.position[i] = motion.position[i][lane];
                s.velocity[i] = motion.velocity[i][lane];
            }
            s.error = ErrorKind::none;
        }
    }
    for (uint32_t i : groups_->alone) out[i] = satellites_[i].propagateKilometres(minutes[i]);
}

} // namespace platform::sgp4
