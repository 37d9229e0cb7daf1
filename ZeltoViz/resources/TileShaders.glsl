//! library TileShaders
// Imagery tiles: curved patches just above the Earth, 5 floats a vertex
// (position in the Earth-fixed axes, u, v) read from storage, turned with
// the Earth by the model matrix, lit by the Sun as the Earth is, each
// sampling the part of its image that
// covers it (all of its own image; a quarter, a sixteenth... of an
// ancestor's standing in while its own loads).

//! vertex tile_vertex
layout(std430, binding = 0) readonly buffer TileMesh { float mesh[]; };
layout(std140, binding = 1) uniform FrameUniforms { FRAME_UNIFORMS_MEMBERS };
// u, v of the covered part's corner, then its width and height.
layout(std140, binding = 2) uniform TileImage { vec4 imageRect; };

layout(location = 0) out vec2 vTexCoord;
layout(location = 1) out vec3 vWorld;
layout(location = 2) flat out vec3 vLight;

void main() {
    int base = gl_VertexID * 5;
    vec3 position = vec3(mesh[base], mesh[base + 1], mesh[base + 2]);
    vTexCoord = imageRect.xy + vec2(mesh[base + 3], mesh[base + 4]) * imageRect.zw;
    vec4 world = modelMatrix * vec4(position, 1.0);
    vWorld = world.xyz;
    vLight = normalize(lightDirection.xyz);
    gl_Position = projectionMatrix * viewMatrix * world;
}

//! fragment tile_fragment
layout(binding = 0) uniform sampler2D tileTexture;

layout(location = 0) in vec2 vTexCoord;
layout(location = 1) in vec3 vWorld;
layout(location = 2) flat in vec3 vLight;
layout(location = 0) out vec4 outColor;

void main() {
    // Lit as the Earth below: the patch is nearly on the sphere, so the
    // direction from the centre serves as its normal.
    outColor = vec4(dayAndNight(texture(tileTexture, vTexCoord).rgb, normalize(vWorld), vLight), 1.0);
}
