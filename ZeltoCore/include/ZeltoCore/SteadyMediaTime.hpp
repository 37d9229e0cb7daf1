#pragma once

namespace zelto {

// Seconds of the steady clock; the origin is arbitrary. For timing gaps and
// transitions that a step of the system clock must neither stretch nor cut.
double steadyMediaTime();

} // namespace zelto
