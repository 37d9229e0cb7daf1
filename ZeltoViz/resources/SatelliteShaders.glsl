//! library SatelliteShaders
// Satellites as round dots. Each instance gets six vertices: one triangle
// that circumscribes the dot's disc, and a degenerate one placed outside the
// clip volume, so the rasteriser sets up a single triangle per satellite. A
// satellite that the Earth hides completely is moved outside the clip volume
// too: the Earth's depth would hide it anyway, and clipped primitives cost
// nearly nothing.

struct SatelliteInstance {
    vec4 position;  // xyz; w is padding
    float size;
    vec4 color;
};

//! vertex satellite_vertex
layout(std140, binding = 0) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
layout(std430, binding = 1) readonly buffer SatelliteInstances { SatelliteInstance instances[]; };

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vLocal;

// Radius of the sphere inside the drawn (slightly flattened) globe.
const float kOccluderRadius = 0.9966;
// Smallest dot radius in normalised device units, so distant dots stay visible.
const float kMinRadiusNdc = 0.0028;
const vec4 kOutside = vec4(2.0, 2.0, 2.0, 1.0);
// Corners of an equilateral triangle around the unit circle.
const vec2 kCorners[3] = vec2[3](vec2(0.0, 2.0), vec2(-1.7320508, -1.0), vec2(1.7320508, -1.0));

void main() {
    vColor = vec4(0.0);
    vLocal = vec2(0.0);
    int corner = gl_VertexID;
    if (corner >= 3) {
        gl_Position = kOutside;
        return;
    }
    SatelliteInstance satellite = instances[gl_InstanceID];
    vec3 p = satellite.position.xyz;
    vec4 viewPosition = viewMatrix * vec4(p, 1.0);
    vec4 clip = projectionMatrix * viewPosition;
    if (clip.w <= 0.0) {
        gl_Position = kOutside;
        return;
    }
    float radiusNdc = max(0.5 * satellite.size * projectionMatrix[1][1] / clip.w, kMinRadiusNdc);

    // The eye in world space, from the rigid view matrix.
    vec3 eye = -transpose(mat3(viewMatrix)) * viewMatrix[3].xyz;
    float eyeDistance = length(eye);
    if (eyeDistance > 1.0) {
        float radiusWorld = radiusNdc * clip.w / projectionMatrix[1][1];
        vec3 d = p - eye;
        float t = clamp(dot(-eye, d) / max(dot(d, d), 1e-20), 0.0, 1.0);
        if (length(eye + d * t) < kOccluderRadius - radiusWorld) {
            gl_Position = kOutside;
            return;
        }
    }

    vec2 local = kCorners[corner];
    vec2 offset = local * radiusNdc * vec2(projectionMatrix[0][0] / projectionMatrix[1][1], 1.0);
    gl_Position = clip + vec4(offset * clip.w, 0.0, 0.0);
    vColor = satellite.color;
    vLocal = local;
}

//! fragment satellite_fragment
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vLocal;
layout(location = 0) out vec4 outColor;

void main() {
    float r = length(vLocal);
    if (r > 1.0) {
        discard;
    }
    float edge = 1.0 - smoothstep(0.55, 1.0, r);
    outColor = vec4(vColor.rgb, vColor.a * edge);
}
