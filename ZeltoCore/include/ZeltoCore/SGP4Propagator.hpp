#pragma once

#include "ZeltoCore/SatellitePropagator.hpp"
#include "ZeltoCore/TLEElements.hpp"

#include <Sgp4/Sgp4.hpp>

#include <cstddef>
#include <optional>
#include <span>

namespace zelto {

// SGP4/SDP4 for one element set: the propagation package's satellite, made
// from the set's name and two lines. A plain value; one thread at a time.
class SGP4Propagator final : public SatellitePropagator {
public:
    // Nothing when the package refuses the set (catalogue numbers that
    // differ, an unsupported ephemeris type, unreadable fields).
    static std::optional<SGP4Propagator> create(const TLEElements& elements);

    const TLEElements& elements() const { return elements_; }
    const platform::sgp4::Satellite& satellite() const { return satellite_; }

    // Minutes from the element set's epoch to `date`, then the package's
    // metres and metres per second as kilometres and kilometres per second.
    PropagationResult propagate(Date date) const override;

    // The same for a package satellite of `elements`, without a propagator.
    static PropagationResult propagate(const platform::sgp4::Satellite& satellite, const TLEElements& elements,
                                       Date date);

    // Several propagators to one instant, side by side where the package
    // can: out[i] is exactly the state propagators[i].propagate(date) gives,
    // or nothing where that fails. At most `maxTogether` at a time; both
    // spans have the same length.
    static constexpr size_t maxTogether = 8;
    static void propagate(std::span<const SGP4Propagator> propagators, Date date,
                          std::span<std::optional<PropagationState>> out);

private:
    static PropagationResult fromPackage(const platform::sgp4::StateVector& s, Date date);

    SGP4Propagator(TLEElements elements, platform::sgp4::Satellite satellite)
        : elements_(std::move(elements)), satellite_(std::move(satellite)) {}

    TLEElements elements_;
    platform::sgp4::Satellite satellite_;
};

} // namespace zelto
