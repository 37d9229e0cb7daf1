//! library LensFlareShaders
// The Sun's lens flare, drawn over the whole screen and added onto it: a
// glow and a horizontal streak at the Sun, and a row of faint ghost discs
// along the line from the Sun through the screen's centre.

//! vertex lens_flare_vertex
layout(location = 0) out vec2 vScreen;

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                                 vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));

void main() {
    vec2 corner = kCorners[gl_VertexID];
    vScreen = corner * 0.5 + 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}

//! fragment lens_flare_fragment
layout(std140, binding = 8) uniform LensFlareUniforms {
    vec2 sunScreenPos;
    float sunVisible;
    float aspect;
    float time;
};
layout(location = 0) in vec2 vScreen;
layout(location = 0) out vec4 outColor;

// A soft disc of radius r around c, in aspect-corrected screen units.
float ghost(vec2 p, vec2 c, float r) {
    float d = length((p - c) * vec2(aspect, 1.0));
    return 1.0 - smoothstep(r * 0.6, r, d);
}

void main() {
    vec2 toSun = (vScreen - sunScreenPos) * vec2(aspect, 1.0);
    float r = length(toSun);
    float shimmer = 1.0 + 0.04 * sin(time * 1.7);
    vec3 color = vec3(1.0, 0.9, 0.72) * (0.22 * exp(-r * 7.0) + 0.6 * exp(-r * 28.0)) * shimmer;
    color += vec3(0.9, 0.85, 1.0) * 0.25 * exp(-abs(toSun.y) * 260.0) * exp(-abs(toSun.x) * 3.5);

    vec2 axis = vec2(0.5) - sunScreenPos;
    color += vec3(0.35, 0.55, 1.0) * 0.07 * ghost(vScreen, sunScreenPos + axis * 0.6, 0.05);
    color += vec3(0.5, 1.0, 0.6) * 0.05 * ghost(vScreen, sunScreenPos + axis * 1.25, 0.09);
    color += vec3(1.0, 0.6, 0.4) * 0.06 * ghost(vScreen, sunScreenPos + axis * 1.6, 0.035);
    color += vec3(0.6, 0.5, 1.0) * 0.04 * ghost(vScreen, sunScreenPos + axis * 2.1, 0.14);
    outColor = vec4(color, clamp(sunVisible, 0.0, 1.0));
}
