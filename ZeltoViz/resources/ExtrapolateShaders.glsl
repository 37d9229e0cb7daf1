//! library ExtrapolateShaders
// Moves every satellite along its orbit by dt: a rotation of the position
// about the orbit normal at the current angular rate (the same formula the
// trails use on the CPU, so trails stay attached to their satellites).

struct SatelliteState {
    vec4 position;  // xyz; w is padding
    vec4 velocity;  // xyz; w is padding
    float size;
    vec4 color;
};

struct SatelliteInstance {
    vec4 position;  // xyz; w is padding
    float size;
    vec4 color;
};

layout(std430, binding = 0) readonly buffer SatelliteStates { SatelliteState states[]; };
layout(std430, binding = 1) writeonly buffer SatelliteInstances { SatelliteInstance instances[]; };
layout(std140, binding = 2) uniform ExtrapolateTime { float dt; };
layout(std140, binding = 3) uniform ExtrapolateCount { uint count; };

//! compute extrapolate_satellites
layout(local_size_x = 256) in;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= count) {
        return;
    }
    vec3 r = states[i].position.xyz;
    vec3 v = states[i].velocity.xyz;
    vec3 h = cross(r, v);
    float angularMomentum = length(h);
    vec3 moved;
    if (angularMomentum <= 1e-10) {
        moved = r + v * dt;
    } else {
        vec3 k = h / angularMomentum;
        float rLength = length(r);
        float theta = dt * angularMomentum / (rLength * rLength);
        float c = cos(theta);
        float s = sin(theta);
        moved = r * c + cross(k, r) * s + k * dot(k, r) * (1.0 - c);
    }
    instances[i].position = vec4(moved, 0.0);
    instances[i].size = states[i].size;
    instances[i].color = states[i].color;
}
