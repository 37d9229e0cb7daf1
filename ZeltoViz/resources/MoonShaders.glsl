//! library MoonShaders
// The Moon: an opaque sphere lit by the Sun's direction, so it shows its
// phase, with darker seas from a few broad waves over its surface.

//! vertex moon_vertex
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
MESH_VERTICES

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vTexCoord;

void main() {
    vTexCoord = MESH_TEXCOORD;
    vNormal = mat3(modelMatrix) * MESH_NORMAL;
    gl_Position = projectionMatrix * viewMatrix * modelMatrix * vec4(MESH_POSITION, 1.0);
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
