#pragma once

#include <string_view>

namespace zelto::detail {

// Declarations every shader unit may use, placed before the joined sources
// (the library shares text before its first unit with every unit). The
// frame's uniform block mirrors FrameUniforms in ShaderTypes.hpp: std140,
// three-component vectors declared vec4.
inline constexpr std::string_view shaderPrelude = R"glsl(// Shared by every unit.
#define FRAME_UNIFORMS_MEMBERS \
    mat4 viewMatrix;           \
    mat4 projectionMatrix;     \
    mat4 modelMatrix;          \
    vec4 lightDirection;       \
    float time;                \
    vec4 borderDayColor;       \
    vec4 borderNightColor;

// A mesh pulled from storage block 0, eight floats a vertex: position,
// normal, texture u and v.
#define MESH_VERTICES layout(std430, binding = 0) readonly buffer MeshVertices { float meshVertices[]; };
#define MESH_FLOAT(k) meshVertices[gl_VertexID * 8 + (k)]
#define MESH_POSITION vec3(MESH_FLOAT(0), MESH_FLOAT(1), MESH_FLOAT(2))
#define MESH_NORMAL vec3(MESH_FLOAT(3), MESH_FLOAT(4), MESH_FLOAT(5))
#define MESH_TEXCOORD vec2(MESH_FLOAT(6), MESH_FLOAT(7))

// The ground's colour under the Sun: lit side diffuse with a floor, night
// side a dim blue-tinted remnant, a soft terminator between. The Earth and the
// imagery over it share it, so that the imagery keeps the day and the night.
vec3 dayAndNight(vec3 day, vec3 normal, vec3 lightDirection) {
    float sun = dot(normal, lightDirection);
    vec3 lit = day * (0.35 + 0.75 * max(sun, 0.0));
    vec3 night = day * vec3(0.05, 0.06, 0.1);
    return mix(night, lit, smoothstep(-0.12, 0.12, sun));
}
)glsl";

} // namespace zelto::detail
