#pragma once

#include "ZeltoViz/MeshPipeline.hpp"
#include "ZeltoViz/PipelineErrors.hpp"

#include "ZeltoCore/SkyEphemeris.hpp"

namespace zelto {

// The Sun: a glowing sphere of 18 Earth radii, blended additively, writing no
// depth. Main thread only.
class SunPipeline : public MeshPipeline<SunPipelineError> {
public:
    // Distance from the Earth's centre at which the Sun is drawn, and its
    // radius (Earth radii).
    static constexpr float renderDistance = SkyEphemeris::sunSpriteDistance;
    static constexpr float radius = SkyEphemeris::sunSpriteRadius;

    // Throws the platform's error when the pipeline does not build, and
    // SunPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    SunPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the sphere at `position`; the uniforms' model matrix is replaced
    // for the draw and restored, bit for bit, before returning.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms) {
        encodePlaced(encoder, uniforms, radius);
    }

    // 16 rings x 16 segments for the Sun.
    static MeshData generateSphere(int latitudeRings, int longitudeSegments) {
        return bodySphere(latitudeRings, longitudeSegments);
    }
};

} // namespace zelto
