/*
 * Fixed-layout records that are filled on the CPU and copied whole into GPU buffers: per-frame
 * uniforms, the satellite kernel's input and output, orbit track points, footprints and the lens
 * flare parameters. Every scalar the shaders read alone sits in its own 16-byte lane.
 * LensFlareUniforms is the exception and packs to 8-byte alignment. The static_asserts at the end
 * pin each size and offset, so a change that shifts a byte stops the build instead of being
 * misread on the GPU.
 */
#pragma once

#include "ZeltoCore/Vector.hpp"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstddef>

// Records shared with the shaders, copied whole into GPU memory: the byte
// layout here is the wire format. Every three-component vector takes 16
// bytes (three floats and a padding lane), as the shaders declare vec4.
namespace zelto {

struct alignas(16) FrameUniforms {
    glm::mat4 viewMatrix{1.0f};
    glm::mat4 projectionMatrix{1.0f};
    glm::mat4 modelMatrix{1.0f};
    Float3 lightDirection{0.8638684f, 0.2591605f, 0.4319342f};  // normalised (1, 0.3, 0.5)
    float lightDirectionPadding = 0;
    float time = 0;
    // time gets a lane of its own; the three padding floats bring borderDayColor to offset 224.
    float timePadding[3] = {};
    Float4 borderDayColor{1.0f, 0.9f, 0.3f, 1.0f};
    Float4 borderNightColor{0.3f, 0.25f, 0.1f, 0.35f};
};

// One satellite as the extrapolation kernel reads it: 64 bytes, so satellite i starts at byte i x
// 64 of the buffer.
struct alignas(16) SatelliteState {
    Float3 position{0.0f};
    float positionPadding = 0;
    Float3 velocity{0.0f};
    float velocityPadding = 0;
    float size = 0;
    float sizePadding[3] = {};
    Float4 color{0.0f};
};

// The drawn form of a satellite, 48 bytes: the state's fields without the velocity lane.
struct alignas(16) SatelliteInstance {
    Float3 position{0.0f};
    float positionPadding = 0;
    float size = 0;
    float sizePadding[3] = {};
    Float4 color{0.0f};
};

struct alignas(16) OrbitTrackPoint {
    Float3 position{0.0f};
    float positionPadding = 0;
    float progress = 0;
    float progressPadding[3] = {};
    Float4 color{0.0f};
};

struct alignas(16) FootprintData {
    Float3 satPosition{0.0f};
    float satPositionPadding = 0;
    float active = 0;
    float activePadding[3] = {};
};

// Only 8-byte alignment: the vec2 takes 8 bytes, then five floats (one of them padding) follow
// without lanes, 24 bytes in all.
struct alignas(8) LensFlareUniforms {
    glm::vec2 sunScreenPos{0.0f};
    float sunVisible = 0;
    float aspect = 1.0f;
    float time = 0;
    float timePadding = 0;
};

// Three 64-byte matrices make 192, and four 16-byte lanes make 256. Any change here must be
// matched in the shaders' declarations.
static_assert(sizeof(FrameUniforms) == 256 && alignof(FrameUniforms) == 16);
static_assert(offsetof(FrameUniforms, viewMatrix) == 0);
static_assert(offsetof(FrameUniforms, projectionMatrix) == 64);
static_assert(offsetof(FrameUniforms, modelMatrix) == 128);
static_assert(offsetof(FrameUniforms, lightDirection) == 192);
static_assert(offsetof(FrameUniforms, time) == 208);
static_assert(offsetof(FrameUniforms, borderDayColor) == 224);
static_assert(offsetof(FrameUniforms, borderNightColor) == 240);

static_assert(sizeof(SatelliteState) == 64 && alignof(SatelliteState) == 16);
static_assert(offsetof(SatelliteState, position) == 0);
static_assert(offsetof(SatelliteState, velocity) == 16);
static_assert(offsetof(SatelliteState, size) == 32);
static_assert(offsetof(SatelliteState, color) == 48);

static_assert(sizeof(SatelliteInstance) == 48 && alignof(SatelliteInstance) == 16);
static_assert(offsetof(SatelliteInstance, position) == 0);
static_assert(offsetof(SatelliteInstance, size) == 16);
static_assert(offsetof(SatelliteInstance, color) == 32);

static_assert(sizeof(OrbitTrackPoint) == 48 && alignof(OrbitTrackPoint) == 16);
static_assert(offsetof(OrbitTrackPoint, position) == 0);
static_assert(offsetof(OrbitTrackPoint, progress) == 16);
static_assert(offsetof(OrbitTrackPoint, color) == 32);

static_assert(sizeof(FootprintData) == 32 && alignof(FootprintData) == 16);
static_assert(offsetof(FootprintData, satPosition) == 0);
static_assert(offsetof(FootprintData, active) == 16);

static_assert(sizeof(LensFlareUniforms) == 24 && alignof(LensFlareUniforms) == 8);
static_assert(offsetof(LensFlareUniforms, sunScreenPos) == 0);
static_assert(offsetof(LensFlareUniforms, sunVisible) == 8);
static_assert(offsetof(LensFlareUniforms, aspect) == 12);
static_assert(offsetof(LensFlareUniforms, time) == 16);

} // namespace zelto
