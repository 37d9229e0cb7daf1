/*
 * Checks SatelliteExtrapolator's compute kernel, which advances each satellite by rotating its
 * position about its orbit normal, against a single-precision CPU version of the same formula.
 * States go in through uploadStates, and encodeCompute dispatches the kernel for a given dt.
 * outputBuffer holds the resulting SatelliteInstance records, which run reads back. Further tests
 * pin the buffer growth rule, what an empty or oversized upload leaves the kernel to run, and the
 * error raised when the library lacks the kernel.
 */
#include "GpuFixture.hpp"

#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/SatelliteExtrapolator.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <random>

using namespace testsupport;

namespace zelto::test {
namespace {

// The rotation about the orbit normal, on the CPU in single precision.
Float3 rotateAlongOrbit(Float3 r, Float3 v, float dt) {
    // Specific angular momentum r x v; its direction is the orbit normal that r turns about.
    const Float3 h = glm::cross(r, v);
    const float angularMomentum = glm::length(h);
    // Radial motion or rest gives no normal, so the point moves in a straight line: r (2,0,0), v
    // (0.1,0,0) and dt 10 give (3,0,0).
    if (angularMomentum <= 1e-10f) return r + v * dt;
    const Float3 k = h / angularMomentum;
    // Angle = dt x |h| / |r|^2. For r (2,0,0) and v (0,0.1,0), |h| = 0.2 and the rate is 0.05 rad
    // per unit time, so dt 10.471976 turns pi/6 to (1.732, 1, 0).
    const float theta = dt * angularMomentum / glm::dot(r, r);
    const float c = std::cos(theta), s = std::sin(theta);
    // Rodrigues' rotation of r about the unit axis k by theta; a negative dt turns the other way.
    return r * c + glm::cross(k, r) * s + k * glm::dot(k, r) * (1.0f - c);
}

class SatelliteExtrapolatorTest : public GpuFixture {
protected:
    // Encodes one dispatch with this dt over the states last uploaded, then reads back the first
    // count output records.
    std::vector<SatelliteInstance> run(SatelliteExtrapolator& extrapolator, float dt, std::size_t count) {
        auto commands = platform::gpu::CommandQueue::make(device)->makeCommandBuffer();
        extrapolator.encodeCompute(*commands, dt);
        return readBack<SatelliteInstance>(*extrapolator.outputBuffer(), count);
    }
};

TEST_F(SatelliteExtrapolatorTest, KernelRotatesAlongTheOrbitLikeTheCpuFormula) {
    struct Case {
        const char* name;
        Float3 r, v;
        float dt;
        Float3 expected;
    };
    const Case cases[] = {
        {"a twelfth of a circular orbit", {2, 0, 0}, {0, 0.1f, 0}, 10.471976f, {1.7320508f, 1.0f, 0}},
        {"dt 0 keeps the position", {1.2f, 0.3f, -0.5f}, {0.001f, 0.002f, 0.0005f}, 0.0f, {1.2f, 0.3f, -0.5f}},
        {"radial motion moves in a line", {2, 0, 0}, {0.1f, 0, 0}, 10.0f, {3, 0, 0}},
        {"at rest stays", {0, 1.5f, 0}, {0, 0, 0}, 100.0f, {0, 1.5f, 0}},
        {"backwards in time", {2, 0, 0}, {0, 0.1f, 0}, -10.471976f, {1.7320508f, -1.0f, 0}},
    };
    std::vector<SatelliteState> states;
    for (const auto& c : cases) states.push_back(makeState(c.r, c.v, 0.02f, Float4(0.1f, 0.2f, 0.3f, 0.4f)));
    SatelliteExtrapolator extrapolator(device, *library);
    extrapolator.uploadStates(states);
    for (const auto& c : cases) {
        // One dt per dispatch: run each case's own dt over the whole set.
        auto out = run(extrapolator, c.dt, states.size());
        // This case's index in cases, so only its own record is checked against its own dt.
        const std::size_t i = static_cast<std::size_t>(&c - cases);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(out[i].position.x, c.expected.x, 2e-5f);
        EXPECT_NEAR(out[i].position.y, c.expected.y, 2e-5f);
        EXPECT_NEAR(out[i].position.z, c.expected.z, 2e-5f);
        // Size and colour pass from the state to the output unchanged.
        EXPECT_EQ(out[i].size, 0.02f);
        EXPECT_EQ(out[i].color, Float4(0.1f, 0.2f, 0.3f, 0.4f));
    }
}

TEST_F(SatelliteExtrapolatorTest, ManyOrbitsAgreeWithTheCpuAndSurplusThreadsWriteNothing) {
    // A fixed seed makes the 300 states the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<SatelliteState> states;
    for (int i = 0; i < 300; ++i) {
        // Random directions at radii from 1.05 to 7.05, with small velocities.
        Float3 r = glm::normalize(Float3(unit(random), unit(random), unit(random))) * (1.05f + 6.0f * std::abs(unit(random)));
        Float3 v = Float3(unit(random), unit(random), unit(random)) * 0.001f;
        // The size field carries the index, so a record that lands out of place shows up.
        states.push_back(makeState(r, v, static_cast<float>(i)));
    }
    SatelliteExtrapolator extrapolator(device, *library);
    extrapolator.uploadStates(states);
    auto first = run(extrapolator, 37.5f, states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Float3 expected = rotateAlongOrbit(states[i].position, states[i].velocity, 37.5f);
        // The kernel's position must lie within 1e-5 of the CPU rotation.
        ASSERT_LT(glm::length(first[i].position - expected), 1e-5f) << i;
        ASSERT_EQ(first[i].size, static_cast<float>(i));
    }
    // 257 satellites: two groups of 256 threads; the rest of the buffer
    // keeps the previous run's output.
    extrapolator.uploadStates(std::span(states).first(257));
    // dt 0 keeps positions, so record 256 equals its state. Records 257 to 299 lie past the upload
    // and must still hold the first run's positions.
    auto second = run(extrapolator, 0.0f, states.size());
    EXPECT_EQ(second[256].position, states[256].position);
    for (std::size_t i = 257; i < states.size(); ++i) ASSERT_EQ(second[i].position, first[i].position) << i;
}

TEST_F(SatelliteExtrapolatorTest, BuffersGrowGeometricallyAndAnEmptyUploadStopsTheKernel) {
    SatelliteExtrapolator extrapolator(device, *library);
    EXPECT_EQ(extrapolator.instanceCount(), 0);
    EXPECT_FALSE(extrapolator.outputBuffer());
    // Capacity starts at 256 and doubles until it holds the count: 257 needs 512, and 600 needs
    // 1024 because 512 is short.
    const std::pair<std::size_t, int> steps[] = {{100, 256}, {256, 256}, {257, 512}, {600, 1024}};
    for (auto [count, capacity] : steps) {
        extrapolator.uploadStates(std::vector<SatelliteState>(count, makeState({2, 0, 0}, {0, 0.1f, 0})));
        EXPECT_EQ(extrapolator.instanceCount(), static_cast<int>(count));
        EXPECT_EQ(extrapolator.bufferCapacity(), capacity) << count;
        // Output records are 48 bytes each, the instance stride the shader layout test also
        // checks.
        EXPECT_EQ(extrapolator.outputBuffer()->length(), static_cast<std::size_t>(capacity) * 48);
    }
    // dt 0 leaves record 0 at its state's position, and the later run must not overwrite that
    // value.
    auto before = run(extrapolator, 0.0f, 1);
    auto buffer = extrapolator.outputBuffer();
    extrapolator.uploadStates({});
    EXPECT_EQ(extrapolator.instanceCount(), 0);
    // An empty upload keeps the existing output buffer rather than replacing it.
    EXPECT_EQ(extrapolator.outputBuffer(), buffer);
    auto after = run(extrapolator, 10.0f, 1);  // no dispatch: the output stays
    EXPECT_EQ(after[0].position, before[0].position);
}

TEST_F(SatelliteExtrapolatorTest, ABufferThatCannotGrowLeavesNothingToRun) {
    // A maximum buffer length of 16384 bytes holds 256 states of 64 bytes, but not the 512 that
    // 300 states would need.
    auto small = platform::gpu::Device::makeHeadless({.maxBufferLength = 256 * 64});
    ASSERT_TRUE(small);
    auto smallLibrary = MetalRenderer::loadMetalLibrary(small);
    SatelliteExtrapolator extrapolator(small, *smallLibrary);
    extrapolator.uploadStates(std::vector<SatelliteState>(100, makeState({2, 0, 0}, {0, 0.1f, 0})));
    EXPECT_EQ(extrapolator.instanceCount(), 100);
    extrapolator.uploadStates(std::vector<SatelliteState>(300, makeState({2, 0, 0}, {0, 0.1f, 0})));
    // The kernel must not index 300 satellites in buffers made for 256.
    EXPECT_EQ(extrapolator.instanceCount(), 0);
    // A failed grow keeps the old capacity and sets the count to 0, so the kernel is left with
    // nothing to run.
    EXPECT_EQ(extrapolator.bufferCapacity(), 256);
    // 200 fits the kept 256-slot buffers, so the count is accepted again.
    extrapolator.uploadStates(std::vector<SatelliteState>(200, makeState({2, 0, 0}, {0, 0.1f, 0})));
    EXPECT_EQ(extrapolator.instanceCount(), 200);
}

TEST_F(SatelliteExtrapolatorTest, ALibraryWithoutTheKernelIsRefused) {
    // A library holding only a vertex function, with no compute kernel.
    auto other = platform::gpu::Library::make(device, "//! vertex v\nvoid main() {}\n");
    try {
        SatelliteExtrapolator extrapolator(device, *other);
        // Reached only if construction did not throw.
        FAIL();
    } catch (const ExtrapolatorError& error) {
        // The error names the kernel it could not find.
        EXPECT_EQ(error.resource(), "extrapolate_satellites");
    }
}

} // namespace
} // namespace zelto::test
