#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/MissionTrajectory.hpp"
#include "ZeltoCore/Vector.hpp"

#include <optional>
#include <vector>

namespace zelto {

// A trajectory's state in the rendering frame: Earth radii and radii per second.
struct InterpolatedState {
    Float3 position{0.0f};
    Float3 velocity{0.0f};
    bool operator==(const InterpolatedState&) const = default;
};

// Cubic Hermite interpolation between the two samples around a date, using
// the stored velocities, so position and velocity are continuous at samples.
class TrajectoryInterpolator {
public:
    // Samples out of time order are put in order first (see MissionTrajectory::decode).
    explicit TrajectoryInterpolator(MissionTrajectory trajectory);

    const MissionTrajectory& trajectory() const { return trajectory_; }
    const std::vector<double>& epochs() const { return epochs_; }

    // Nothing outside [first sample, last sample], for fewer than two samples,
    // or for a date that is not a finite number.
    std::optional<InterpolatedState> interpolate(Date date) const;

private:
    MissionTrajectory trajectory_;
    std::vector<double> epochs_;
};

} // namespace zelto
