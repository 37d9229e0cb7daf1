#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelto {

// Draws polylines of OrbitTrackPoint vertices: in ribbon mode each point
// becomes two vertices pushed apart sideways on the GPU (one triangle strip
// per polyline), in line mode one line strip per polyline, all of them
// drawn at once as the segments of an index list. Main thread only.
class OrbitTrackPipeline {
public:
    using Range = std::pair<int, int>;  // (start, count) in vertices
    using Polyline = std::vector<OrbitTrackPoint>;

    // Throws the platform's error when the pipeline does not build, and
    // OrbitTrackPipelineError ("depth stencil state").
    OrbitTrackPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library,
                       const std::string& vertexFunction, const std::string& fragmentFunction, bool ribbon);

    // Replaces every polyline (ribbon or line build by the mode).
    void updateTracks(const std::vector<Polyline>& tracks);
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms);

    bool usesRibbon() const { return usesRibbon_; }
    int ribbonVertexCount() const { return ribbonVertexCount_; }
    int bufferCapacity() const { return bufferCapacity_; }
    const std::vector<Range>& trackRanges() const { return trackRanges_; }
    const std::shared_ptr<platform::gpu::Buffer>& ribbonBuffer() const { return ribbonBuffer_; }
    int lineVertexCount() const { return lineVertexCount_; }
    int lineBufferCapacity() const { return lineBufferCapacity_; }
    const std::vector<Range>& lineRanges() const { return lineRanges_; }
    const std::shared_ptr<platform::gpu::Buffer>& lineBuffer() const { return lineBuffer_; }
    // Two indices per segment of every line strip, or none when the index
    // buffer cannot be made (the strips are then drawn one by one).
    int lineIndexCount() const { return lineIndexCount_; }
    const platform::gpu::RenderPipelineState& pipelineState() const { return *pipelineState_; }

private:
    void updateRibbonTracks(const std::vector<Polyline>& tracks);
    void updateLineTracks(const std::vector<Polyline>& tracks);
    void storeSegmentIndices();
    void encodeStrips(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms, bool ribbon);

    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::Buffer> ribbonBuffer_;
    int ribbonVertexCount_ = 0;
    int bufferCapacity_ = 0;
    std::vector<Range> trackRanges_;
    bool usesRibbon_ = false;
    std::shared_ptr<platform::gpu::Buffer> lineBuffer_;
    int lineVertexCount_ = 0;
    int lineBufferCapacity_ = 0;
    std::vector<Range> lineRanges_;
    std::shared_ptr<platform::gpu::Buffer> lineIndexBuffer_;
    int lineIndexCapacity_ = 0;
    int lineIndexCount_ = 0;
    bool lineIndexed_ = false;  // the index buffer holds this update's segments
};

// A single marker quad at a place on or near the globe, or nothing while
// hidden. Main thread only.
class LocationMarkerPipeline {
public:
    // Throws the platform's error when the pipeline does not build, and
    // LocationMarkerPipelineError when the depth state cannot be made.
    LocationMarkerPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Shows the marker at the position, or hides it when absent.
    void updatePosition(std::optional<Float3> position);
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms);

    bool isVisible() const { return isVisible_; }
    const std::shared_ptr<platform::gpu::Buffer>& positionBuffer() const { return positionBuffer_; }

private:
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::Buffer> positionBuffer_;
    bool isVisible_ = false;
};

} // namespace zelto
