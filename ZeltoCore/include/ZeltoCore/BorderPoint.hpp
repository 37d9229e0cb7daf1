#pragma once

#include "ZeltoCore/Color.hpp"
#include "ZeltoCore/Vector.hpp"

#include <cstddef>

namespace zelto {

// One vertex of a country outline, laid out like the renderer's polyline
// vertex (position at 0, progress at 16, colour at 32; 48 bytes) so the host
// can copy it field by field.
struct alignas(16) BorderPoint {
    alignas(16) Float3 position{0.0f};
    alignas(16) float progress = 1.0f;
    alignas(16) Color color{0.0f};
};

static_assert(sizeof(BorderPoint) == 48);
static_assert(offsetof(BorderPoint, position) == 0);
static_assert(offsetof(BorderPoint, progress) == 16);
static_assert(offsetof(BorderPoint, color) == 32);

} // namespace zelto
