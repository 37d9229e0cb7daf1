//! library ModelShaders
// The spacecraft model: gold mirror, silvery sunshield and dark struts, lit
// by the Sun's direction. The material follows the part's height in model
// units, since the mesh carries no colour.

//! vertex model_vertex
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
MESH_VERTICES

layout(location = 0) out vec3 vNormal;
layout(location = 1) out float vHeight;

void main() {
    vec3 position = MESH_POSITION;
    vNormal = mat3(modelMatrix) * MESH_NORMAL;
    vHeight = position.y;
    gl_Position = projectionMatrix * viewMatrix * modelMatrix * vec4(position, 1.0);
}

//! fragment model_fragment
layout(std140, binding = 9) uniform FragmentFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;
layout(location = 0) in vec3 vNormal;
layout(location = 1) in float vHeight;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 albedo = vHeight >= 0.199 ? vec3(0.95, 0.72, 0.25)
                : vHeight <= -0.119 ? vec3(0.78, 0.74, 0.86)
                                    : vec3(0.25, 0.25, 0.27);
    float lit = max(dot(normalize(vNormal), normalize(frame.lightDirection.xyz)), 0.0);
    outColor = vec4(albedo * (0.12 + 0.88 * lit), 1.0);
}
