//! library StarFieldShaders
// Stars: one point each on a sphere of 200 Earth radii, fixed in space (the
// Earth's rotation does not move them), added to what is behind them.

//! vertex starfield_vertex
layout(std430, binding = 0) readonly buffer Stars { float stars[]; };
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };

layout(location = 0) out vec3 vColor;
layout(location = 1) out float vBrightness;

void main() {
    int base = gl_VertexID * 8;
    vec4 clip = projectionMatrix * viewMatrix * vec4(stars[base], stars[base + 1], stars[base + 2], 1.0);
    // Beyond the far plane a star would be clipped; hold it just inside.
    if (clip.w > 0.0 && clip.z > clip.w) {
        clip.z = clip.w * 0.999999;
    }
    gl_Position = clip;
    gl_PointSize = max(stars[base + 4] * 1.5, 1.0);
    vBrightness = stars[base + 3];
    vColor = vec3(stars[base + 5], stars[base + 6], stars[base + 7]);
}

//! fragment starfield_fragment
layout(std140, binding = 8) uniform StarIntensity { float starIntensity; };

layout(location = 0) in vec3 vColor;
layout(location = 1) in float vBrightness;
layout(location = 0) out vec4 outColor;

void main() {
    // A round point with a soft edge.
    float r = length(gl_PointCoord - vec2(0.5)) * 2.0;
    float falloff = 1.0 - smoothstep(0.45, 1.0, r);
    outColor = vec4(vColor, clamp(vBrightness * starIntensity * falloff, 0.0, 1.0));
}
