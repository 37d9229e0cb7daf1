#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <memory>
#include <optional>

namespace zelto {

// The Sun's lens flare: a full-screen pair of triangles made from the vertex
// index alone, added onto the frame. Main thread only.
class LensFlarePipeline {
public:
    // Where the flare goes and how strong it is.
    struct Placement {
        glm::vec2 ndc{0.0f};    // the Sun in normalised device coordinates
        float visibility = 0;   // 0..1, after the Earth's occlusion
    };

    // Throws the platform's error when the pipeline does not build.
    LensFlarePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Draws only when `sunVisible` > 0.001.
    void encode(platform::gpu::RenderCommandEncoder& encoder, const LensFlareUniforms& uniforms);

    // The flare of a Sun at `sun` (rendering frame) seen from `eye` through
    // the projection and view matrices: absent when the Sun is behind the
    // camera. Full while the Sun is on screen, fading out to twice the
    // screen's half-extent, and over 0.036 radians about the Earth's limb.
    static std::optional<Placement> place(const glm::mat4& projection, const glm::mat4& view, Float3 sun, Float3 eye);

private:
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
};

} // namespace zelto
