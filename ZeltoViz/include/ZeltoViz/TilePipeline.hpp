#pragma once

#include "ZeltoViz/PipelineErrors.hpp"
#include "ZeltoViz/ShaderTypes.hpp"

#include "ZeltoCore/TileCoordinate.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"
#include "Gpu/Texture.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelto {

// One vertex of a tile patch, as the tile shaders read it (20 bytes).
struct TileVertex {
    float px = 0, py = 0, pz = 0;  // Earth-fixed axes of the rendering frame
    float u = 0, v = 0;
};
static_assert(sizeof(TileVertex) == 20);
static_assert(offsetof(TileVertex, u) == 12 && offsetof(TileVertex, v) == 16);

// Draws imagery tiles as curved 17 x 17-vertex patches 0.5 % above the
// globe, with a depth bias so they win against the Earth they cover. The
// patch rows are even in Mercator y, as the tile images are. Tile
// meshes are built once and kept in a cache of 512 (more while more tiles
// are listed at once); every patch is the same grid, so all share one index
// buffer. Main thread only.
class TilePipeline {
public:
    using TexturePtr = std::shared_ptr<platform::gpu::Texture>;
    using BufferPtr = std::shared_ptr<platform::gpu::Buffer>;

    static constexpr std::size_t maxMeshCacheSize = 512;
    static constexpr int gridSize = 17;        // vertices along each edge
    static constexpr float patchRadius = 1.005f;
    static constexpr float depthBias = -4.0f;

    struct CachedMesh {
        BufferPtr vertexBuffer;
        BufferPtr indexBuffer;
        int indexCount = 0;
    };
    struct TileDraw {
        BufferPtr vertexBuffer;
        BufferPtr indexBuffer;
        int indexCount = 0;
        TexturePtr texture;
        // The part of the texture that covers the tile: u, v of its corner,
        // then its width and height. All of it unless the texture is an
        // ancestor's, standing in while the tile's own image loads.
        Float4 imageRect{0, 0, 1, 1};
    };
    // A tile and the image it is drawn with: its own, or that of one of its
    // ancestors (`imageTile`), cut to the tile's square.
    struct VisibleTile {
        VisibleTile(TileCoordinate tile, TexturePtr texture) : VisibleTile(tile, std::move(texture), tile) {}
        VisibleTile(TileCoordinate tile, TexturePtr texture, TileCoordinate imageTile)
            : tile(tile), texture(std::move(texture)), imageTile(imageTile) {}
        TileCoordinate tile;
        TexturePtr texture;
        TileCoordinate imageTile;
    };
    struct Mesh {
        std::vector<TileVertex> vertices;
    };

    // Throws the platform's error when the pipeline state does not build,
    // TilePipelineError for the depth state ("depth stencil") or the sampler ("sampler").
    TilePipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library);

    // Replaces the draws by one per listed tile whose mesh exists or can be
    // made, in list order. An empty list clears the draws. Every tile is
    // drawn once, on its own mesh, so a stand-in never overlaps another tile.
    void updateVisibleTiles(const std::vector<VisibleTile>& tiles);
    // Where the image of `imageTile` (the tile or an ancestor) covers `tile`.
    static Float4 imageRect(const TileCoordinate& tile, const TileCoordinate& imageTile);
    // Draws the current tiles; leaves the depth bias set for the caller to reset.
    void encode(platform::gpu::RenderCommandEncoder& encoder, const FrameUniforms& uniforms);

    const std::vector<TileDraw>& draws() const { return draws_; }
    std::size_t drawCount() const { return draws_.size(); }
    std::size_t meshCacheCount() const { return meshCache_.size(); }
    bool hasCachedMesh(const TileCoordinate& tile) const { return meshCache_.contains(tile); }

    // The tile's patch: its 17 x 17 vertices, row by row from the northern edge.
    static Mesh generateTileMesh(const TileCoordinate& tile);
    // The triangles of the patch grid, the same for every tile.
    static const std::vector<uint32_t>& gridIndices();

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState_;
    std::shared_ptr<platform::gpu::DepthStencilState> depthStencilState_;
    std::shared_ptr<platform::gpu::Sampler> textureSampler_;
    std::vector<TileDraw> draws_;
    std::unordered_map<TileCoordinate, CachedMesh> meshCache_;
    BufferPtr gridIndices_;
};

} // namespace zelto
