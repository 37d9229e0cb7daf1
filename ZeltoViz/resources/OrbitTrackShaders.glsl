//! library OrbitTrackShaders
// Polylines of OrbitTrackPoint records: ribbons widened on the GPU (each
// point appears twice, the sign of its progress telling the side), plain
// line strips, country borders turning with the Earth, and the location
// marker.

struct OrbitTrackPoint {
    vec4 position;  // xyz; w is padding
    float progress;
    vec4 color;
};

#define VERTEX_INPUTS                                                              \
    layout(std140, binding = 0) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS }; \
    layout(std430, binding = 1) readonly buffer TrackPoints { OrbitTrackPoint points[]; };

// Whether the polylines are ribbons (1) or line strips (0). Where a polyline
// starts and ends is marked in its points' position.w (1 first, 2 last, 3
// both; for ribbons on both vertices of the first and last pair), so that
// every polyline of a buffer is drawn with the same inputs.
#define DRAW_INPUTS \
    layout(std140, binding = 2) uniform TrackDraw { int ribbon; };

#define RIBBON_FUNCTIONS                                                                       \
    vec4 projectPoint(int index) {                                                             \
        return projectionMatrix * viewMatrix * vec4(points[index].position.xyz, 1.0);          \
    }                                                                                          \
    /* Where the segment from `front` (in front of the near plane, z >= 0 in clip space)     \
       towards `behind` crosses that plane; there w is the near distance, so it projects. */  \
    vec4 nearCrossing(vec4 front, vec4 behind) {                                               \
        return mix(front, behind, front.z / (front.z - behind.z));                             \
    }                                                                                          \
    /* Widens vertex i sideways on screen by halfWidth (normalised device units). A           \
       neighbour behind the eye would project mirrored, turning the strip inside out: the    \
       segment to it is cut at the near plane first, so every point divided has w > 0. */    \
    vec4 ribbonPosition(int i, float halfWidth) {                                              \
        vec4 clip = projectPoint(i);                                                           \
        int ends = int(points[i].position.w);                                                  \
        int base = i - i % 2; /* ribbons start at even vertices */                             \
        vec4 before = projectPoint((ends & 1) == 0 ? base - 2 : base);                         \
        vec4 after = projectPoint((ends & 2) == 0 ? base + 2 : base);                          \
        if (clip.z >= 0.0) {                                                                   \
            if (before.z < 0.0) before = nearCrossing(clip, before);                           \
            if (after.z < 0.0) after = nearCrossing(clip, after);                              \
        } else if (after.z >= 0.0) {                                                           \
            before = nearCrossing(after, clip);                                                \
        } else if (before.z >= 0.0) {                                                          \
            after = nearCrossing(before, clip);                                                \
        } else {                                                                               \
            return clip; /* nothing near this vertex is in front of the eye */                 \
        }                                                                                      \
        float aspect = projectionMatrix[1][1] / projectionMatrix[0][0];                        \
        vec2 a = before.xy / max(before.w, 1e-9) * vec2(aspect, 1.0);                          \
        vec2 b = after.xy / max(after.w, 1e-9) * vec2(aspect, 1.0);                            \
        vec2 direction = b - a;                                                                \
        float len = length(direction);                                                         \
        if (len < 1e-9) {                                                                      \
            return clip;                                                                       \
        }                                                                                      \
        direction /= len;                                                                      \
        vec2 normal = vec2(-direction.y, direction.x) / vec2(aspect, 1.0);                     \
        float side = points[i].progress >= 0.0 ? 1.0 : -1.0;                                   \
        /* The offset scales with w, so along a strip that the near plane cuts it stays        \
           the same width on screen. */                                                        \
        return clip + vec4(normal * side * halfWidth * clip.w, 0.0, 0.0);                      \
    }

// A track's vertex: colour and |progress| on to the fragment; a ribbon is
// widened by HALF_WIDTH (normalised device units) to each side.
#define TRACK_VERTEX_MAIN(HALF_WIDTH)                                                          \
    layout(location = 0) out vec4 vColor;                                                      \
    layout(location = 1) out float vProgress;                                                  \
    void main() {                                                                              \
        int i = gl_VertexID;                                                                   \
        vColor = points[i].color;                                                              \
        vProgress = abs(points[i].progress);                                                   \
        gl_Position = ribbon != 0 ? ribbonPosition(i, HALF_WIDTH) : projectPoint(i);           \
    }

//! vertex orbit_track_vertex
VERTEX_INPUTS
DRAW_INPUTS
RIBBON_FUNCTIONS
TRACK_VERTEX_MAIN(0.0032)

//! fragment orbit_track_fragment
layout(location = 0) in vec4 vColor;
layout(location = 1) in float vProgress;
layout(location = 0) out vec4 outColor;

void main() {
    // Full colour at the head, fading out towards the tail.
    float fade = clamp(vProgress, 0.0, 1.0);
    outColor = vec4(vColor.rgb, vColor.a * fade * fade * (3.0 - 2.0 * fade));
}

//! vertex gps_line_vertex
VERTEX_INPUTS
DRAW_INPUTS
RIBBON_FUNCTIONS
TRACK_VERTEX_MAIN(0.0018)

//! fragment gps_line_fragment
layout(location = 0) in vec4 vColor;
layout(location = 1) in float vProgress;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(vColor.rgb, vColor.a * mix(0.35, 1.0, clamp(vProgress, 0.0, 1.0)));
}

//! vertex border_vertex
VERTEX_INPUTS
DRAW_INPUTS

layout(location = 0) out float vDaylight;

// A sphere inside the drawn globe everywhere, also at its flattened poles
// where the mesh's flat facets dip below the polar radius.
const float kOccluderRadius = 0.995;
// Lines light pixels up to half a pixel beside them, where the Earth's edge
// may not cover: only geometry a couple of pixels (at 720 rows) inside the
// limb counts as hidden.
const float kLimbMarginNdc = 0.006;

// Whether the Earth stands between the eye and the point, with the margin;
// both in the Earth-fixed frame.
bool hiddenByEarth(vec3 point, vec3 eye, float occluder) {
    vec3 d = point - eye;
    float t = clamp(dot(-eye, d) / max(dot(d, d), 1e-20), 0.0, 1.0);
    return length(eye + d * t) < occluder;
}

void main() {
    // Borders are fixed to the Earth: turn them with it.
    int i = gl_VertexID;
    vec3 point = points[i].position.xyz;
    vec4 world = modelMatrix * vec4(point, 1.0);
    vDaylight = dot(normalize(world.xyz), lightDirection.xyz);
    vec4 clip = projectionMatrix * viewMatrix * world;

    // A point whose segments on both sides lie behind the Earth moves beyond
    // the far plane, keeping its place on screen: its segments stay as hidden
    // as the Earth made them, and a segment with both ends moved is dropped
    // by clipping before it costs any rasterisation. The eye is taken into
    // the Earth-fixed frame (the model matrix is a rotation) so that the
    // neighbours need no transform.
    vec3 worldEye = -transpose(mat3(viewMatrix)) * viewMatrix[3].xyz;
    vec3 eye = transpose(mat3(modelMatrix)) * worldEye;
    float eyeDistance = length(eye);
    float occluder = kOccluderRadius - kLimbMarginNdc * eyeDistance / projectionMatrix[1][1];
    if (clip.w > 0.0 && eyeDistance > 1.0 && hiddenByEarth(point, eye, occluder)) {
        int ends = int(points[i].position.w);
        bool before = (ends & 1) != 0 || hiddenByEarth(points[i - 1].position.xyz, eye, occluder);
        bool after = (ends & 2) != 0 || hiddenByEarth(points[i + 1].position.xyz, eye, occluder);
        if (before && after) {
            clip.z = 2.0 * clip.w;
        }
    }
    gl_Position = clip;
}

//! fragment border_fragment
// Named apart from the vertex stage's block, which has its own binding.
layout(std140, binding = 8) uniform FragmentFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;
layout(location = 0) in float vDaylight;
layout(location = 0) out vec4 outColor;

void main() {
    // A soft terminator about 10 degrees wide.
    outColor = mix(frame.borderNightColor, frame.borderDayColor, smoothstep(-0.09, 0.09, vDaylight));
}

//! vertex location_marker_vertex
VERTEX_INPUTS

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vLocal;

const float kMarkerRadiusNdc = 0.022;
const vec2 kQuad[6] = vec2[6](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0),
                              vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));

void main() {
    OrbitTrackPoint marker = points[0];
    vec4 clip = projectionMatrix * viewMatrix * vec4(marker.position.xyz, 1.0);
    vec2 local = kQuad[gl_VertexID];
    vec2 offset = local * kMarkerRadiusNdc * vec2(projectionMatrix[0][0] / projectionMatrix[1][1], 1.0);
    gl_Position = clip + vec4(offset * clip.w, 0.0, 0.0);
    vColor = marker.color;
    vLocal = local;
}

//! fragment location_marker_fragment
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vLocal;
layout(location = 0) out vec4 outColor;

void main() {
    // A ring with a dot in its middle.
    float r = length(vLocal);
    float ring = smoothstep(0.62, 0.7, r) * (1.0 - smoothstep(0.9, 1.0, r));
    float centre = 1.0 - smoothstep(0.25, 0.33, r);
    float coverage = max(ring, centre);
    if (coverage <= 0.0) {
        discard;
    }
    outColor = vec4(vColor.rgb, vColor.a * coverage);
}
