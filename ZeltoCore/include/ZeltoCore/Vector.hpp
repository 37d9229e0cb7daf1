#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace zelto {

// Rendering-frame vectors are single precision; kilometre-scale work is double.
using Float3 = glm::vec3;
using Float4 = glm::vec4;
using Double3 = glm::dvec3;

} // namespace zelto
