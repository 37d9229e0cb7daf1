#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include <glm/mat4x4.hpp>

namespace zelto {

// The most pixels a displacement of one unit can move on screen, for a
// point on a sphere of `radius` about the Earth's centre (the origin), seen
// from `eye` looking at `target` with this projection on a viewport
// `viewportHeight` pixels high: what a level of detail needs to keep its
// error under a pixel. Infinite from inside or close to the sphere, and
// without a viewport.
float maxPixelsPerUnit(Float3 eye, Float3 target, const glm::mat4& projection, float viewportHeight, float radius);

} // namespace zelto
