/*
 * Provides a gtest fixture that opens a headless GPU device and loads the renderer's shader
 * library before each test. renderFrame builds an offscreen view cleared to opaque black, records
 * one render pass through a caller-supplied lambda, commits it and reads the pixels back, so tests
 * can compare whole frames. readBack copies a buffer's leading bytes into typed values. The free
 * helpers index BGRA pixels and build satellite states, satellite instances and look-at uniforms
 * with defaults.
 */
#pragma once

#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/SurfaceView.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace testsupport {

// A headless device with the renderer's shader library, and small frames.
class GpuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp ends it early and gtest then skips the test body, so tests
        // use device and library without checking them again.
        device = platform::gpu::Device::makeHeadless();
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
        library = zelto::MetalRenderer::loadMetalLibrary(device);
        ASSERT_TRUE(library) << "shader sources missing from the resources";
    }

    // Runs `encode` inside one render pass over a cleared black frame and
    // returns the pixels (rows top to bottom, BGRA).
    template <typename Encode>
    std::vector<std::uint8_t> renderFrame(int width, int height, Encode encode) {
        platform::gpu::OffscreenSurfaceView view(device, width, height);
        view.clearColor = {0, 0, 0, 1};
        // Each frame gets a fresh queue and command buffer, so nothing recorded for one frame
        // carries into the next.
        auto commands = platform::gpu::CommandQueue::make(device)->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(*view.currentRenderPassDescriptor());
        encode(*encoder);
        encoder->endEncoding();
        commands->commit();
        return view.readPixels();
    }

    template <typename T>
    static std::vector<T> readBack(const platform::gpu::Buffer& buffer, std::size_t count) {
        auto bytes = buffer.read(0, count * sizeof(T));
        std::vector<T> out(count);
        // A short read leaves every element value-initialised rather than partly filled; for three
        // floats, 12 bytes are asked for and anything else yields three zeros.
        if (bytes.size() == count * sizeof(T)) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::Library> library;
};

// BGRA of one pixel.
inline std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
    // Row-major, four bytes a pixel with no bounds check, so callers keep x below width and y
    // inside the frame; for width 32, pixel (24, 8) starts at (8 * 32 + 24) * 4 = 1120, and its
    // red byte is at 1122.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

inline zelto::SatelliteState makeState(zelto::Float3 position, zelto::Float3 velocity, float size = 0.01f,
                                      zelto::Float4 color = {1, 0, 0, 1}) {
    zelto::SatelliteState s;
    s.position = position;
    s.velocity = velocity;
    s.size = size;
    s.color = color;
    return s;
}

inline zelto::SatelliteInstance makeInstance(zelto::Float3 position, float size, zelto::Float4 color) {
    zelto::SatelliteInstance s;
    s.position = position;
    s.size = size;
    s.color = color;
    return s;
}

// Uniforms for a camera at `eye` looking at the origin.
inline zelto::FrameUniforms uniformsLookingFrom(zelto::Float3 eye, float aspect = 1.0f) {
    zelto::FrameUniforms u;
    u.viewMatrix = zelto::ArcballCamera::lookAt(eye, zelto::Float3(0), zelto::Float3(0, 1, 0));
    // A 45-degree vertical field of view with near and far planes at 0.01 and 500.
    u.projectionMatrix = zelto::ArcballCamera::perspective(0.7853982f, aspect, 0.01f, 500.0f);
    return u;
}

} // namespace testsupport
