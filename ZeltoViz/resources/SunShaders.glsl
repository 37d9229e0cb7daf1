//! library SunShaders
// The Sun: a sphere added onto the sky, brightest at its centre and fading
// towards its limb so its edge glows rather than cuts.

//! vertex sun_vertex
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
MESH_VERTICES

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vWorld;

void main() {
    vec4 world = modelMatrix * vec4(MESH_POSITION, 1.0);
    vNormal = MESH_NORMAL;
    vWorld = world.xyz;
    gl_Position = projectionMatrix * viewMatrix * world;
}

//! fragment sun_fragment
layout(std140, binding = 9) uniform FragmentFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;
layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec3 vWorld;
layout(location = 0) out vec4 outColor;

void main() {
    // The eye, from the rigid view matrix.
    vec3 eye = -transpose(mat3(frame.viewMatrix)) * frame.viewMatrix[3].xyz;
    float facing = abs(dot(normalize(vNormal), normalize(eye - vWorld)));
    vec3 color = mix(vec3(1.0, 0.62, 0.25), vec3(1.0, 0.97, 0.88), smoothstep(0.0, 0.6, facing));
    outColor = vec4(color, smoothstep(0.0, 0.45, facing));
}
