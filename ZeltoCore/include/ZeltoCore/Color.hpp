#pragma once

#include "ZeltoCore/Vector.hpp"

namespace zelto {

// Red, green, blue, alpha; each 0..1 by convention (not enforced).
using Color = Float4;

} // namespace zelto
