#pragma once

#include "ZeltoCore/SkyEphemeris.hpp"

namespace zelto {

// The sky for one simulated instant, in the rendering frame. The core
// computes it, so that a renderer host without the runtime shows the same sky.
using FrameEphemeris = SkyEphemeris;

namespace FrameEphemerisProvider {

inline FrameEphemeris compute(Date date) { return SkyEphemeris::at(date); }

inline Float3 approximateSunDirection(double julianDate) { return SkyEphemeris::approximateSunDirection(julianDate); }

} // namespace FrameEphemerisProvider

} // namespace zelto
