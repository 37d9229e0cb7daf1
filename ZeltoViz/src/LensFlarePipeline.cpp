/*
 * Draws an additive lens flare at the Sun's place on screen. place projects the Sun into
 * normalized device coordinates. It computes a visibility that fades as the Sun leaves the screen,
 * and that fades again as the Sun nears the Earth's disc seen from the eye. encode draws nothing
 * below 0.001. Otherwise it draws six vertices, two triangles, with the flare uniforms in fragment
 * slot 0.
 */
#include "ZeltoViz/LensFlarePipeline.hpp"

#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zelto {

LensFlarePipeline::LensFlarePipeline(std::shared_ptr<platform::gpu::Device> device,
                                     const platform::gpu::Library& library) {
    platform::dispatch::requireMainThread("LensFlarePipeline");
    using platform::gpu::BlendFactor;
    pipelineState_ = detail::makeNamedRenderPipeline(
        device, library, "lens_flare_vertex", "lens_flare_fragment",
        detail::blended(BlendFactor::sourceAlpha, BlendFactor::one, BlendFactor::one, BlendFactor::one));
}

void LensFlarePipeline::encode(platform::gpu::RenderCommandEncoder& encoder, const LensFlareUniforms& uniforms) {
    platform::dispatch::requireMainThread("LensFlarePipeline");
    // The negated test also skips a NaN visibility.
    if (!(uniforms.sunVisible > 0.001f)) return;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 0);
    encoder.drawPrimitives(platform::gpu::PrimitiveType::triangle, 0, 6);
}

std::optional<LensFlarePipeline::Placement> LensFlarePipeline::place(const glm::mat4& projection,
                                                                     const glm::mat4& view, Float3 sun, Float3 eye) {
    const glm::vec4 clip = projection * view * glm::vec4(sun, 1.0f);
    // A Sun behind the camera, or a w of zero, has no screen position.
    if (!(clip.w > 0.0f)) return std::nullopt;
    Placement placement;
    placement.ndc = glm::vec2(clip) / clip.w;
    // v is 1 while the Sun is within the screen square and falls linearly to 0 as its larger
    // coordinate goes from 1 to 2. An x of 1.5 gives 0.5.
    float v = 2.0f - std::max(std::abs(placement.ndc.x), std::abs(placement.ndc.y));
    v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;

    const float d = glm::length(eye);
    // An eye inside the unit sphere skips the Earth occlusion fade.
    if (d > 1.0f) {
        const float sunDistance = glm::length(sun);
        // A Sun at the Earth's centre is hidden by it.
        float t = 0.0f;
        if (sunDistance > 0.0f) {
            const float cosine = std::clamp(glm::dot(sun / sunDistance, -eye / d), -1.0f, 1.0f);
            const float alpha = std::acos(cosine);
            const float rho = std::asin(std::min(1.0f / d, 1.0f));
            t = std::clamp((alpha - (rho - 0.018f)) / 0.036f, 0.0f, 1.0f);
        }
        v *= t * t * (3.0f - 2.0f * t);
    }
    placement.visibility = v;
    return placement;
}

} // namespace zelto
