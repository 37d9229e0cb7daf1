//! library EarthShaders
// The Earth: a flattened sphere mesh read from storage, turned by the model matrix, with the day image,
// a soft terminator and the followed satellite's ground footprint.

//! vertex earth_vertex
MESH_VERTICES
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vTexCoord;
layout(location = 2) out vec3 vWorld;

void main() {
    vec4 world = modelMatrix * vec4(MESH_POSITION, 1.0);
    vNormal = mat3(modelMatrix) * MESH_NORMAL;
    vTexCoord = MESH_TEXCOORD;
    vWorld = world.xyz;
    gl_Position = projectionMatrix * viewMatrix * world;
}

//! fragment earth_fragment
layout(std140, binding = 9) uniform EarthFrameUniforms { FRAME_UNIFORMS_MEMBERS } frame;
layout(std140, binding = 10) uniform Footprint {
    vec4 satPosition;  // xyz; w is padding
    float strength;  // FootprintData.active ("active" is reserved in GLSL)
} footprint;
layout(binding = 0) uniform sampler2D dayTexture;

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec3 vWorld;
layout(location = 0) out vec4 outColor;

const vec3 kFootprintColor = vec3(0.35, 0.85, 1.0);

void main() {
    // The mesh's u grows from longitude 0 (+X) towards +Z, which is west
    // (east is -Z): longitude = -360 u degrees. The day image is a plain
    // map starting at 180 W, so its column is 0.5 - u; v is the same.
    vec3 day = texture(dayTexture, vec2(0.5 - vTexCoord.x, vTexCoord.y)).rgb;
    vec3 color = dayAndNight(day, normalize(vNormal), normalize(frame.lightDirection.xyz));

    if (footprint.strength > 0.0) {
        // The ground area that sees the satellite: a circle around the point
        // below it, out to its horizon, with a brighter rim.
        float distanceFromCentre = length(footprint.satPosition.xyz);
        if (distanceFromCentre > 1.0) {
            vec3 below = footprint.satPosition.xyz / distanceFromCentre;
            float angle = acos(clamp(dot(normalize(vWorld), below), -1.0, 1.0));
            float radius = acos(1.0 / distanceFromCentre);
            float fill = 1.0 - smoothstep(radius * 0.97, radius, angle);
            float rim = fill * smoothstep(radius * 0.9, radius * 0.97, angle);
            float amount = clamp(footprint.strength, 0.0, 1.0) * (0.18 * fill + 0.55 * rim);
            color = mix(color, kFootprintColor, amount);
        }
    }
    outColor = vec4(color, 1.0);
}
