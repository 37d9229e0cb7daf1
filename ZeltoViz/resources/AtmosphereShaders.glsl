//! library AtmosphereShaders
// The atmosphere: the inside of a shell of radius 1.025 around the Earth.
// Only rays that pass the Earth reach its far side, so it shows as a ring
// around the limb, strongest next to the ground and fading to nothing at
// the shell's edge, brighter on the day side.

//! vertex atmosphere_vertex
MESH_VERTICES
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vWorld;

void main() {
    vec4 world = modelMatrix * vec4(MESH_POSITION, 1.0);
    vNormal = mat3(modelMatrix) * MESH_NORMAL;
    vWorld = world.xyz;
    gl_Position = projectionMatrix * viewMatrix * world;
}

//! fragment atmosphere_fragment
layout(std140, binding = 9) uniform AtmosphereFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec3 vWorld;
layout(location = 0) out vec4 outColor;

// cos of the angle between the shell's normal and a ray grazing the Earth,
// where it meets the shell's far side: sqrt(1 - 1 / 1.025^2).
const float kGrazing = 0.2195;
const vec3 kDayColor = vec3(0.38, 0.62, 1.0);
const vec3 kNightColor = vec3(0.10, 0.16, 0.40);

void main() {
    vec3 eye = -transpose(mat3(frame.viewMatrix)) * frame.viewMatrix[3].xyz;
    vec3 n = normalize(vNormal);
    vec3 ray = normalize(vWorld - eye);
    float depth = clamp(dot(n, ray) / kGrazing, 0.0, 1.0);
    float sun = smoothstep(-0.35, 0.3, dot(n, normalize(frame.lightDirection.xyz)));
    float alpha = pow(depth, 1.6) * mix(0.25, 0.85, sun);
    outColor = vec4(mix(kNightColor, kDayColor, sun), alpha);
}
