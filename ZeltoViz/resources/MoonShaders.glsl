//! library MoonShaders
// The Moon: an opaque sphere lit by the Sun's direction, so it shows its
// phase, with darker seas from a few broad waves over its surface.

#define FRAME_UNIFORMS_MEMBERS \
    mat4 viewMatrix;           \
    mat4 projectionMatrix;     \
    mat4 modelMatrix;          \
    vec4 lightDirection;       \
    float time;                \
    vec4 borderDayColor;       \
    vec4 borderNightColor;

//! vertex moon_vertex
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
// Eight floats a vertex: position, normal, u, v.
layout(std430, binding = 0) readonly buffer SphereVertices { float vertexData[]; };

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vTexCoord;

void main() {
    int base = gl_VertexID * 8;
    vec3 position = vec3(vertexData[base], vertexData[base + 1], vertexData[base + 2]);
    vec3 normal = vec3(vertexData[base + 3], vertexData[base + 4], vertexData[base + 5]);
    vTexCoord = vec2(vertexData[base + 6], vertexData[base + 7]);
    vNormal = mat3(modelMatrix) * normal;
    gl_Position = projectionMatrix * viewMatrix * modelMatrix * vec4(position, 1.0);
}

//! fragment moon_fragment
layout(std140, binding = 9) uniform FragmentFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;
layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 n = normalize(vNormal);
    float lit = max(dot(n, normalize(frame.lightDirection.xyz)), 0.0);
    float seas = sin(vTexCoord.x * 18.849556 + 2.0 * sin(vTexCoord.y * 9.0)) * sin(vTexCoord.y * 12.566371 + 1.3);
    vec3 albedo = mix(vec3(0.80, 0.79, 0.76), vec3(0.52, 0.51, 0.50), smoothstep(0.35, 0.8, seas));
    // A faint earthshine keeps the night side from pure black.
    outColor = vec4(albedo * (0.03 + 0.97 * lit), 1.0);
}
