/*
 * Builds and draws the sphere patches for map tiles. The constructor makes the pipeline, a depth
 * test that passes on less and writes depth, and a clamping sampler with no mipmaps. Each update,
 * updateVisibleTiles rebuilds draws_ from the visible list, reusing meshes cached per tile and
 * sharing one index buffer among them all. encode then issues one indexed draw per entry, with an
 * image rectangle that picks the part of an ancestor's image a tile samples.
 */
#include "ZeltoViz/TilePipeline.hpp"

#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace zelto {

namespace {

constexpr double kPi = 3.141592653589793;

// Mercator y (radians of the projection) of a latitude in degrees, and back.
double mercatorY(double latitude) { return std::asinh(std::tan(latitude * kPi / 180)); }
double latitudeOfMercatorY(double y) { return std::atan(std::sinh(y)) * 180 / kPi; }

} // namespace

TilePipeline::TilePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : device_(std::move(device)) {
    platform::dispatch::requireMainThread("TilePipeline");
    using namespace platform::gpu;
    pipelineState_ = detail::makeRenderPipeline(device_, library, "tile_vertex", "tile_fragment", detail::opaque());
    depthStencilState_ = detail::required<TilePipelineError>(
        DepthStencilState::make(device_, {CompareFunction::less, true}), "depth stencil");

    SamplerDescriptor s;
    s.minFilter = SamplerFilter::linear;
    s.magFilter = SamplerFilter::linear;
    // Tile textures from the cache have one level, so there are no mip levels to filter.
    s.mipFilter = SamplerMipFilter::notMipmapped;
    // Clamping keeps edge texels from wrapping around to the opposite side of the image.
    s.sAddressMode = SamplerAddressMode::clampToEdge;
    s.tAddressMode = SamplerAddressMode::clampToEdge;
    textureSampler_ = detail::required<TilePipelineError>(Sampler::make(device_, s), "sampler");
}

TilePipeline::Mesh TilePipeline::generateTileMesh(const TileCoordinate& tile) {
    const auto b = tile.bounds();
    const float minLon = static_cast<float>(b.minLon);
    const float maxLon = static_cast<float>(b.maxLon);
    constexpr float step = 0.0625f;  // 1 / (gridSize - 1)

    // The images are Web-Mercator: their rows are even in Mercator y, not in
    // latitude. Rows of the patch follow them, so that v matches the image.
    const double northY = mercatorY(b.maxLat);
    const double southY = mercatorY(b.minLat);
    std::array<float, gridSize> rowLatitudes{};
    for (int i = 0; i < gridSize; ++i)
        rowLatitudes[static_cast<std::size_t>(i)] =
            static_cast<float>(latitudeOfMercatorY(northY + (southY - northY) * (i * 0.0625)));
    // The end rows are set exactly to the bounds so that the round trip's rounding cannot open
    // seams with neighbouring patches.
    rowLatitudes.front() = static_cast<float>(b.maxLat);
    rowLatitudes.back() = static_cast<float>(b.minLat);

    Mesh mesh;
    mesh.vertices.reserve(gridSize * gridSize);
    for (int i = 0; i < gridSize; ++i) {
        for (int j = 0; j < gridSize; ++j) {
            const float lat = rowLatitudes[static_cast<std::size_t>(i)];
            const float lon = minLon + (maxLon - minLon) * (static_cast<float>(j) * step);
            const Float3 p = TileCoordinate::latLonToSphere(lat, lon, patchRadius);
            // v grows with the row index from the northern edge, so v = 0 meets the image's top
            // row.
            mesh.vertices.push_back({p.x, p.y, p.z, static_cast<float>(j) * step, static_cast<float>(i) * step});
        }
    }
    return mesh;
}

// Built once and shared by every patch: each grid cell becomes two triangles over corners a, a+1,
// a+gridSize and a+gridSize+1.
const std::vector<uint32_t>& TilePipeline::gridIndices() {
    static const std::vector<uint32_t> indices = [] {
        std::vector<uint32_t> list;
        list.reserve((gridSize - 1) * (gridSize - 1) * 6);
        for (uint32_t i = 0; i + 1 < gridSize; ++i) {
            for (uint32_t j = 0; j + 1 < gridSize; ++j) {
                const uint32_t a = gridSize * i + j;
                list.insert(list.end(), {a, a + 1, a + gridSize, a + 1, a + gridSize + 1, a + gridSize});
            }
        }
        return list;
    }();
    return indices;
}

Float4 TilePipeline::imageRect(const TileCoordinate& tile, const TileCoordinate& imageTile) {
    const int64_t levels = tile.zoom - imageTile.zoom;
    // With no level gap, the tile samples its whole image. The upper bound keeps the 64-bit shift
    // below from overflowing.
    if (levels <= 0 || levels >= 62) return {0, 0, 1, 1};
    // The tile's place among the 2^levels x 2^levels descendants of the image's tile.
    const float scale = std::ldexp(1.0f, static_cast<int>(-levels));
    const int64_t mask = (int64_t{1} << levels) - 1;
    const int64_t x = tile.x & mask, y = tile.y & mask;
    // For example, a tile at zoom 5 with x 13 and y 6, drawn from a zoom-3 image, gives levels 2,
    // scale 0.25 and mask 3, so x 1, y 2 and the rectangle {0.25, 0.5, 0.25, 0.25}.
    return {static_cast<float>(x) * scale, static_cast<float>(y) * scale, scale, scale};
}

void TilePipeline::updateVisibleTiles(const std::vector<VisibleTile>& tiles) {
    platform::dispatch::requireMainThread("TilePipeline");
    draws_.clear();
    if (tiles.empty()) return;
    draws_.reserve(tiles.size());

    for (const auto& [tile, texture, imageTile] : tiles) {
        const Float4 rect = imageRect(tile, imageTile);
        if (const auto it = meshCache_.find(tile); it != meshCache_.end()) {
            draws_.push_back({it->second.vertexBuffer, it->second.indexBuffer, it->second.indexCount, texture, rect});
            continue;
        }
        const Mesh mesh = generateTileMesh(tile);
        if (mesh.vertices.empty()) continue;
        auto vertexBuffer = platform::gpu::Buffer::make(device_, mesh.vertices.size() * sizeof(TileVertex));
        const auto& indices = gridIndices();
        // The shared index buffer is made lazily; if making it fails, it is tried again for the
        // next new tile.
        if (!gridIndices_) {
            gridIndices_ = platform::gpu::Buffer::make(device_, indices.size() * sizeof(uint32_t));
            if (gridIndices_) gridIndices_->write(0, indices.data(), indices.size() * sizeof(uint32_t));
        }
        auto indexBuffer = gridIndices_;
        // Nothing is cached on failure, so the mesh is built again on the next update.
        if (!vertexBuffer || !indexBuffer) continue;  // tried again on the next update
        vertexBuffer->write(0, mesh.vertices.data(), mesh.vertices.size() * sizeof(TileVertex));
        const int indexCount = static_cast<int>(indices.size());
        meshCache_.emplace(tile, CachedMesh{vertexBuffer, indexBuffer, indexCount});
        draws_.push_back({std::move(vertexBuffer), std::move(indexBuffer), indexCount, texture, rect});
    }

    // Trim to the cap, never dropping a tile that this list still shows. Once
    // for the whole list: a new level brings hundreds of meshes in one frame.
    if (meshCache_.size() <= maxMeshCacheSize) return;
    std::unordered_set<TileCoordinate> listed;
    listed.reserve(tiles.size());
    for (const auto& visible : tiles) listed.insert(visible.tile);
    // The map's order is arbitrary, so the entries erased are not chosen by age. If more tiles are
    // listed than the cap allows, the cache stays above it.
    for (auto it = meshCache_.begin(); meshCache_.size() > maxMeshCacheSize && it != meshCache_.end();) {
        if (listed.contains(it->first)) {
            ++it;
        } else {
            it = meshCache_.erase(it);
        }
    }
}

void TilePipeline::encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread("TilePipeline");
    if (draws_.empty()) return;
    encoder.setRenderPipelineState(*pipelineState_);
    encoder.setDepthStencilState(depthStencilState_.get());
    encoder.setCullMode(platform::gpu::CullMode::back);
    encoder.setFrontFacingWinding(platform::gpu::Winding::clockwise);
    encoder.setDepthBias(depthBias, 0, 0);
    encoder.setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder.setFragmentSamplerState(textureSampler_.get(), 0);
    // Starts empty so that the first draw always binds its rectangle; later draws rebind only when
    // the rectangle changes.
    std::optional<Float4> boundRect;
    for (const auto& draw : draws_) {
        if (boundRect != draw.imageRect) {
            boundRect = draw.imageRect;
            encoder.setVertexBytes(&draw.imageRect, sizeof draw.imageRect, 2);
        }
        encoder.setVertexBuffer(draw.vertexBuffer.get(), 0, 0);
        encoder.setFragmentTexture(draw.texture.get(), 0);
        encoder.drawIndexedPrimitives(platform::gpu::PrimitiveType::triangle, static_cast<std::size_t>(draw.indexCount),
                                      *draw.indexBuffer, 0);
    }
}

} // namespace zelto
