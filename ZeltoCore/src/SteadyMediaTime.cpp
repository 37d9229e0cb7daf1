/*
 * Seconds on the monotonic steady clock since its unspecified epoch, as a double.
 */
#include "ZeltoCore/SteadyMediaTime.hpp"

#include <chrono>

namespace zelto {

double steadyMediaTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace zelto
