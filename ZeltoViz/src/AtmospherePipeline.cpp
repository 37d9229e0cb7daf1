/*
 * Builds and draws a translucent shell just outside the globe. The constructor must run on the
 * main thread. It makes an alpha-blended pipeline, a depth test that reads depth but never writes
 * it, and a full sphere mesh plus an optional coarse one, both at radius 1.025. Any required
 * object that cannot be made throws AtmospherePipelineError through detail::required. Each encode
 * call picks one of the two meshes from the requested detail and draws it.
 */
#include "ZeltoViz/AtmospherePipeline.hpp"

#include "PipelineSupport.hpp"
#include "SphereMesh.hpp"

#include "Dispatch/MainQueue.hpp"


namespace zelto {

using namespace platform::gpu;

AtmospherePipeline::AtmospherePipeline(std::shared_ptr<Device> device, const Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("AtmospherePipeline");
    pipelineState_ = detail::makeRenderPipeline(
        device_, library, "atmosphere_vertex", "atmosphere_fragment",
        detail::blended(BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha, BlendFactor::sourceAlpha,
                        BlendFactor::oneMinusSourceAlpha));
    // The false turns depth writes off, so the shell is tested against the Earth already drawn but
    // never hides anything drawn after it.
    depthStencilState_ = detail::required<AtmospherePipelineError>(
        DepthStencilState::make(device_, {CompareFunction::less, false}), "depth stencil state");

    // Radius 1.025 is the same shell radius that MetalRenderer uses when it chooses the mesh
    // detail for both globe stages.
    const auto mesh = detail::generateSphere(48, 96, 1.025f);
    vertexBuffer_ =
        detail::required<AtmospherePipelineError>(detail::makeFilledBuffer(device_, mesh.vertices), "vertex buffer");
    indexBuffer_ =
        detail::required<AtmospherePipelineError>(detail::makeFilledBuffer(device_, mesh.indices), "index buffer");
    indexCount_ = static_cast<int>(mesh.indices.size());

    // Optional: without it the full mesh is drawn at every size.
    const auto coarse = detail::uploadMesh(
        device_, detail::generateSphere(detail::coarseSphereRings, detail::coarseSphereSegments, 1.025f));
    coarseVertexBuffer_ = coarse.vertices;
    coarseIndexBuffer_ = coarse.indices;
    coarseIndexCount_ = coarse.indexCount;
}

void AtmospherePipeline::encode(RenderCommandEncoder& encoder, const FrameUniforms& uniforms, MeshDetail detail) {
    platform::dispatch::requireMainThread("AtmospherePipeline");
    // The coarse mesh is used only when it is requested and its upload produced indices. A count
    // of zero falls back to the full mesh.
    const bool coarse = detail == MeshDetail::coarse && coarseIndexCount_ > 0;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    // Only the inside of the shell: the far half, around the Earth's limb.
    encoder.setCullMode(CullMode::front);
    encoder.setFrontFacingWinding(Winding::clockwise);
    encoder.setVertexBuffer(coarse ? coarseVertexBuffer_.get() : vertexBuffer_.get(), 0, 0);
    // Vertices sit in slot 0, and the same frame uniforms go to slot 1 of both stages.
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentBytes(&uniforms, sizeof uniforms, 1);
    const int count = coarse ? coarseIndexCount_ : indexCount_;
    // The count and the index buffer are picked by the same flag as the vertex buffer, so the
    // indices always match the vertices bound.
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, static_cast<std::size_t>(count),
                                  coarse ? *coarseIndexBuffer_ : *indexBuffer_, 0);
}

} // namespace zelto
