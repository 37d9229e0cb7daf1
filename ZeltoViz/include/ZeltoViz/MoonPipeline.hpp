#pragma once

#include "ZeltoViz/MeshPipeline.hpp"
#include "ZeltoViz/PipelineErrors.hpp"

namespace zelto {

// The Moon: an opaque sphere of 0.27 Earth radii, lit by the Sun and writing
// depth. Main thread only.
class MoonPipeline : public MeshPipeline<MoonPipelineError> {
public:
    static constexpr float radius = 0.27f;

    // Throws the platform's error when the pipeline does not build, and
    // MoonPipelineError ("depth stencil state", "vertex buffer", "index buffer").
    MoonPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws the sphere at `position`; the uniforms' model matrix is replaced
    // for the draw and restored, bit for bit, before returning.
    void encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms) {
        encodePlaced(encoder, uniforms, radius);
    }

    // 48 rings x 48 segments for the Moon.
    static MeshData generateSphere(int latitudeRings, int longitudeSegments) {
        return bodySphere(latitudeRings, longitudeSegments);
    }
};

} // namespace zelto
