/*
 * Draws the star field as one point per star, blended additively, with a depth test that always
 * passes. Stars come from the bundled catalogue or, when that resource is absent, from a seeded
 * procedural sky. Either way there are eight floats per star: position on a sphere of
 * starSphereRadius, brightness, size, and red, green, blue. Construction loads the stars once into
 * a vertex buffer. encode binds that buffer at vertex index 0, the uniforms at 1, and the
 * intensity as fragment bytes, then draws starCount_ points.
 */
#include "ZeltoViz/StarFieldPipeline.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "PipelineSupport.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelto {

namespace {

using namespace platform::gpu;

// Catalogue positions are multiplied by this radius, and fallback stars are placed on a sphere of
// it.
constexpr float starSphereRadius = 200.0f;
constexpr int fallbackStarCount = 4000;

struct StarData {
    std::vector<float> floats;  // 8 a star, in vertex order
    int count = 0;
};

// The fixed field that stands in for a missing catalogue: a 64-bit linear
// congruential generator from a fixed seed, so every run draws the same sky.
StarData generateProceduralFallback(int count, float radius) {
    std::uint64_t state = 0x12345678ABCDEF01ULL;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 31 bits of the state times 2^-31 give a value in [0, 1).
        return static_cast<float>(static_cast<std::uint32_t>(state >> 33)) * 0x1p-31f;
    };
    StarData data;
    data.floats.reserve(static_cast<std::size_t>(count) * 8);
    for (int i = 0; i < count; ++i) {
        const float phi = next() * 6.283185f;
        const float u2 = next();
        // Taking acos of a uniform value in [-1, 1] makes cosθ uniform, so stars spread evenly
        // over the sphere instead of bunching at the poles.
        const float theta = std::acos(u2 + u2 - 1.0f);
        // Cubing skews most stars toward dim.
        const float m = std::pow(next(), 3.0f);
        float brightness;
        // About 3% of stars get brightness in [0.85, 1.0). The rest fall in [0.1, 0.8).
        if (next() < 0.03f) {
            brightness = next() * 0.15f + 0.85f;
        } else {
            brightness = m * 0.7f + 0.1f;
        }
        // Point size grows linearly with brightness, from 1.38 at the dimmest to just under 3.0.
        const float size = brightness * 1.8f + 1.2f;
        // Colours stay near white: red in [0.85, 1.0), green in [0.85, 0.95), blue in [0.9, 1.0).
        const float red = next() * 0.15f + 0.85f;
        const float green = next() * 0.1f + 0.85f;
        const float blue = next() * 0.1f + 0.9f;
        const float ring = radius * std::sin(theta);
        // Y is the polar axis, and ring is the distance from it at that latitude.
        data.floats.insert(data.floats.end(), {std::cos(phi) * ring, std::cos(theta) * radius, ring * std::sin(phi),
                                               brightness, size, red, green, blue});
    }
    data.count = count;
    return data;
}

std::uint32_t readLittleEndian32(const unsigned char* bytes) {
    // Bytes are assembled least significant first, so the result does not depend on the host's
    // byte order.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The catalogue's stars scaled out to `radius`, or the fallback when the
// resource is missing.
StarData loadStarCatalog(float radius) {
    const auto path = platform::Bundle::forModule("ZeltoViz").url("star_catalog", "bin");
    if (!path) {
        platform::log::out("StarFieldPipeline: star_catalog.bin not found, using procedural fallback");
        return generateProceduralFallback(fallbackStarCount, radius);
    }
    // Present but unreadable is a failure of its own: the fallback serves only a missing file.
    const auto file = platform::readFile(*path);
    if (!file) throw StarFieldPipelineError::resourceCreationFailed("star catalog unreadable");
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
    // The first four bytes hold the star count.
    if (file->size() < 4) throw StarFieldPipelineError::resourceCreationFailed("star catalog too small");
    const std::uint32_t count = readLittleEndian32(bytes);
    // 64-bit arithmetic: 4 + 32 x N cannot wrap for any 32-bit N.
    if (static_cast<std::uint64_t>(file->size()) < 4 + 32 * static_cast<std::uint64_t>(count)) {
        throw StarFieldPipelineError::resourceCreationFailed("star catalog truncated");
    }
    StarData data;
    data.floats.reserve(static_cast<std::size_t>(count) * 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* record = bytes + 4 + 32 * static_cast<std::size_t>(i);
        for (int k = 0; k < 8; ++k) {
            const float value = std::bit_cast<float>(readLittleEndian32(record + 4 * k));
            // Each 32-byte record is eight little-endian floats. Only the first three, the
            // position, are scaled to the radius.
            data.floats.push_back(k < 3 ? value * radius : value);
        }
    }
    // The vertex buffer's limit keeps a real catalogue far below INT_MAX stars.
    if (count > static_cast<std::uint32_t>(INT_MAX)) {
        throw StarFieldPipelineError::resourceCreationFailed("vertex buffer");
    }
    // count now fits an int.
    data.count = static_cast<int>(count);
    platform::log::out("StarFieldPipeline: loaded %u real stars from HYG catalog", count);
    return data;
}

} // namespace

StarFieldPipeline::StarFieldPipeline(std::shared_ptr<Device> device, const Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("StarFieldPipeline");
    // Additive: stars only ever brighten what is behind them.
    pipelineState_ = detail::makeRenderPipeline(
        device_, library, "starfield_vertex", "starfield_fragment",
        detail::blended(BlendFactor::sourceAlpha, BlendFactor::one, BlendFactor::sourceAlpha, BlendFactor::one));
    // A depth state that cannot be made throws StarFieldPipelineError naming it.
    depthStencilState_ = detail::required<StarFieldPipelineError>(
        DepthStencilState::make(device_, {CompareFunction::always, false}), "depth stencil state");

    // Loading may throw for an unreadable or malformed catalogue. It runs before the vertex buffer
    // is made.
    const StarData stars = loadStarCatalog(starSphereRadius);
    vertexBuffer_ =
        detail::required<StarFieldPipelineError>(detail::makeFilledBuffer(device_, stars.floats), "vertex buffer");
    starCount_ = stars.count;
    // The intensity is read once here, from the shared classification config.
    starIntensity_ = starIntensity(SatelliteClassification::shared());
}

void StarFieldPipeline::encode(RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("StarFieldPipeline");
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(CullMode::none);
    encoder.setVertexBuffer(vertexBuffer_.get(), 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&starIntensity_, sizeof starIntensity_, 0);
    encoder.drawPrimitives(PrimitiveType::point, 0, static_cast<std::size_t>(starCount_));
}

// The configured value, or 0.6 when none is set.
float StarFieldPipeline::starIntensity(const SatelliteClassificationConfig& config) {
    return config.starIntensity.value_or(0.6f);
}

} // namespace zelto
