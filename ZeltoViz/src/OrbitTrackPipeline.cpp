/*
 * Turns orbit polylines into GPU vertex data and draws them either as ribbons, two vertices per
 * point drawn as triangle strips, or as lines, one vertex per point drawn as one indexed segment
 * list. When the index buffer cannot be made, lines fall back to one line strip per track. Every
 * update clears the counts first and restores them only after the buffers are written, so a failed
 * allocation leaves nothing drawn instead of stale ranges. The ends of each strip are flagged in
 * positionPadding. LocationMarkerPipeline keeps one point in its own buffer and draws it only
 * while the last update carried a position.
 */
#include "ZeltoViz/OrbitTrackPipeline.hpp"

#include "ZeltoViz/PipelineErrors.hpp"
#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace zelto {

namespace {

// Smallest capacity requested from reserveElements for vertex buffers; the index buffer asks for
// twice this.
constexpr std::size_t minimumVertices = 512;

// What the vertex functions learn about the strips being drawn. The ends of
// each strip are marked in its points instead: new inline bytes for every
// strip would cost the software rasteriser a state copy per strip and frame.
struct TrackDraw {
    std::int32_t ribbon = 0;
    std::int32_t padding[3] = {};
};

// Written into positionPadding: 1 on a strip's first point and 2 added on its last, so a one-point
// line strip carries 3.
constexpr float firstMark = 1.0f;
constexpr float lastMark = 2.0f;

// Grows `buffer` to hold `count` vertices and copies them in; false (counts
// must then drop) when the buffer cannot be made.
bool storeVertices(const std::shared_ptr<platform::gpu::Device>& device, std::shared_ptr<platform::gpu::Buffer>& buffer,
                   int& capacity, const std::vector<OrbitTrackPoint>& vertices) {
    // On failure nothing is written and the caller leaves its counts at zero.
    if (!detail::reserveElements(device, buffer, capacity, vertices.size(), minimumVertices, sizeof(OrbitTrackPoint))) {
        return false;
    }
    buffer->write(0, vertices.data(), vertices.size() * sizeof(OrbitTrackPoint));
    return true;
}

} // namespace

OrbitTrackPipeline::OrbitTrackPipeline(std::shared_ptr<platform::gpu::Device> device,
                                       const platform::gpu::Library& library, const std::string& vertexFunction,
                                       const std::string& fragmentFunction, bool ribbon)
    : device_(std::move(device)), usesRibbon_(ribbon) {
    platform::dispatch::requireMainThread("OrbitTrackPipeline");
    pipelineState_ =
        detail::makeRenderPipeline(device_, library, vertexFunction, fragmentFunction, detail::alphaBlended());
    depthStencilState_ = detail::required<OrbitTrackPipelineError>(
        platform::gpu::DepthStencilState::make(device_, {platform::gpu::CompareFunction::less, false}),
        "depth stencil state");
}

// Only the mode chosen at construction is rebuilt; the other mode's buffers are never touched.
void OrbitTrackPipeline::updateTracks(const std::vector<Polyline>& tracks) {
    platform::dispatch::requireMainThread("OrbitTrackPipeline");
    if (usesRibbon_) {
        updateRibbonTracks(tracks);
    } else {
        updateLineTracks(tracks);
    }
}

void OrbitTrackPipeline::updateRibbonTracks(const std::vector<Polyline>& tracks) {
    std::size_t total = 0;
    for (const auto& track : tracks) total += track.size();
    ribbonVertexCount_ = 0;
    trackRanges_.clear();
    // Counts and ranges are already cleared, so empty input or too many points hides every track;
    // total also counts points of tracks skipped below, so the reserve is an upper bound.
    if (total < 1 || total > static_cast<std::size_t>(INT_MAX)) return;

    std::vector<OrbitTrackPoint> vertices;
    vertices.reserve(2 * total);
    std::vector<Range> ranges;
    for (const auto& track : tracks) {
        // A triangle strip needs at least two points, so shorter tracks get no range.
        if (track.size() < 2) continue;
        const int start = static_cast<int>(vertices.size());
        for (const auto& point : track) {
            // The magnitude keeps the place along the line (never 0, so the
            // sign always tells the side).
            const float magnitude = std::max(0.001f, point.progress);
            OrbitTrackPoint side = point;
            side.positionPadding = 0.0f;
            side.progress = magnitude;
            vertices.push_back(side);
            side.progress = -magnitude;
            vertices.push_back(side);
        }
        const auto end = vertices.size();
        // Both vertices of the first pair get firstMark over the 0 set above, and the last pair
        // gets lastMark added: a three-point track at start 0 gives marks 1,1,0,0,2,2 and range
        // (0, 6).
        vertices[start].positionPadding = vertices[start + 1].positionPadding = firstMark;
        vertices[end - 2].positionPadding += lastMark;
        vertices[end - 1].positionPadding += lastMark;
        ranges.emplace_back(start, static_cast<int>(2 * track.size()));
    }
    // Even without a vertex (only 1-point polylines) the first update makes the buffer.
    if (!storeVertices(device_, ribbonBuffer_, bufferCapacity_, vertices)) return;
    // Ranges and count are published only after the write succeeds.
    trackRanges_ = std::move(ranges);
    ribbonVertexCount_ = static_cast<int>(vertices.size());
}

void OrbitTrackPipeline::updateLineTracks(const std::vector<Polyline>& tracks) {
    std::size_t total = 0;
    for (const auto& track : tracks) total += track.size();
    lineVertexCount_ = 0;
    lineRanges_.clear();
    lineIndexCount_ = 0;
    lineIndexed_ = false;
    if (total < 1 || total > static_cast<std::size_t>(INT_MAX)) return;

    std::vector<OrbitTrackPoint> vertices;
    vertices.reserve(total);
    std::vector<Range> ranges;
    for (const auto& track : tracks) {
        // One-point tracks are kept here, unlike ribbons; they get a range but no segment indices.
        if (track.empty()) continue;
        ranges.emplace_back(static_cast<int>(vertices.size()), static_cast<int>(track.size()));
        const auto start = vertices.size();
        vertices.insert(vertices.end(), track.begin(), track.end());
        for (auto i = start; i < vertices.size(); ++i) vertices[i].positionPadding = 0.0f;
        vertices[start].positionPadding = firstMark;
        // += lets a one-point track hold both marks as 3; a three-point track gets 1, 0, 2.
        vertices.back().positionPadding += lastMark;
    }
    if (!storeVertices(device_, lineBuffer_, lineBufferCapacity_, vertices)) return;
    lineRanges_ = std::move(ranges);
    // total equals vertices.size() here, since skipped tracks add no points.
    lineVertexCount_ = static_cast<int>(total);
    storeSegmentIndices();
}

void OrbitTrackPipeline::storeSegmentIndices() {
    // One draw of separate segments instead of one draw per strip: the
    // software rasteriser pays for every draw, and the borders have
    // thousands of strips. The vertex function still sees the strip's own
    // vertex index, so the marks of its ends hold.
    std::vector<std::uint32_t> indices;
    indices.reserve(2 * static_cast<std::size_t>(lineVertexCount_));
    // Each strip of count points gives count − 1 segments: ranges (0,3) and (3,1) give indices
    // 0,1,1,2 and none for the lone point, so 2 × lineVertexCount_ is an upper bound.
    for (const auto& [start, count] : lineRanges_) {
        for (int k = 1; k < count; ++k) {
            indices.push_back(static_cast<std::uint32_t>(start + k - 1));
            indices.push_back(static_cast<std::uint32_t>(start + k));
        }
    }
    if (indices.size() > static_cast<std::size_t>(INT_MAX) ||
        !detail::reserveElements(device_, lineIndexBuffer_, lineIndexCapacity_, indices.size(), 2 * minimumVertices,
                                 sizeof(std::uint32_t))) {
        // lineIndexed_ stays false, so encodeStrips falls back to one line strip per range.
        return;
    }
    lineIndexBuffer_->write(0, indices.data(), indices.size() * sizeof(std::uint32_t));
    lineIndexCount_ = static_cast<int>(indices.size());
    lineIndexed_ = true;
}

void OrbitTrackPipeline::encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("OrbitTrackPipeline");
    encodeStrips(encoder, uniforms, usesRibbon_);
}

void OrbitTrackPipeline::encodeStrips(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms,
                                      bool ribbon) {
    const auto& buffer = ribbon ? ribbonBuffer_ : lineBuffer_;
    const auto& ranges = ribbon ? trackRanges_ : lineRanges_;
    const int count = ribbon ? ribbonVertexCount_ : lineVertexCount_;
    // Nothing is encoded until an update has stored at least one strip.
    if (count < 1 || !buffer || ranges.empty()) return;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    // Culling is off so both faces of a ribbon's triangles are drawn.
    encoder.setCullMode(platform::gpu::CullMode::none);
    // Uniforms go to vertex slot 0, points to slot 1 and TrackDraw to slot 2; only line mode also
    // gives the uniforms to the fragment function.
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 0);
    encoder.setVertexBuffer(buffer.get(), 0, 1);
    if (!ribbon) encoder.setFragmentBytes(&uniforms, sizeof uniforms, 0);
    const auto type = ribbon ? platform::gpu::PrimitiveType::triangleStrip : platform::gpu::PrimitiveType::lineStrip;
    TrackDraw draw;
    draw.ribbon = ribbon ? 1 : 0;
    encoder.setVertexBytes(&draw, sizeof draw, 2);
    if (!ribbon && lineIndexed_) {
        encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::line, static_cast<std::size_t>(lineIndexCount_),
                                      *lineIndexBuffer_, 0);
        return;
    }
    for (const auto& [start, length] : ranges)
        encoder.drawPrimitives(type, static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

LocationMarkerPipeline::LocationMarkerPipeline(std::shared_ptr<platform::gpu::Device> device,
                                               const platform::gpu::Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("LocationMarkerPipeline");
    pipelineState_ =
        detail::makeRenderPipeline(device_, library, "location_marker_vertex", "location_marker_fragment",
                                   detail::alphaBlended());
    depthStencilState_ = detail::required<LocationMarkerPipelineError>(
        platform::gpu::DepthStencilState::make(device_, {platform::gpu::CompareFunction::less, false}),
        "depth stencil state");
}

void LocationMarkerPipeline::updatePosition(std::optional<Float3> position) {
    platform::dispatch::requireMainThread("LocationMarkerPipeline");
    // An empty position hides the marker but keeps the buffer and its last point.
    if (!position) {
        isVisible_ = false;
        return;
    }
    isVisible_ = true;
    if (!positionBuffer_) {
        // Sized for exactly one point and made on the first update that carries a position.
        positionBuffer_ = platform::gpu::Buffer::make(device_, sizeof(OrbitTrackPoint));
        // Still shown: drawing waits for a buffer, which the next update tries again.
        if (!positionBuffer_) return;
    }
    OrbitTrackPoint marker;
    marker.position = *position;
    marker.progress = 1.0f;
    marker.color = Float4(0.0f, 0.48f, 1.0f, 1.0f);
    positionBuffer_->write(0, &marker, sizeof marker);
}

void LocationMarkerPipeline::encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("LocationMarkerPipeline");
    if (!isVisible_ || !positionBuffer_) return;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(platform::gpu::CullMode::none);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 0);
    encoder.setVertexBuffer(positionBuffer_.get(), 0, 1);
    // Six vertices drawn as two triangles, with only the one stored point bound at slot 1.
    encoder.drawPrimitives(platform::gpu::PrimitiveType::triangle, 0, 6);
}

} // namespace zelto
