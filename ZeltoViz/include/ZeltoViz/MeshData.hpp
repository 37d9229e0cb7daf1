#pragma once

#include <cstdint>
#include <vector>

namespace zelto {

// A mesh as it is uploaded: eight floats a vertex (position, normal, texture
// coordinates u and v) and 32-bit triangle indices.
struct MeshData {
    static constexpr int floatsPerVertex = 8;
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;

    std::size_t vertexCount() const { return vertices.size() / floatsPerVertex; }
};

// Which of a body's meshes a frame draws: the full one, or a coarser one
// while the body is too small on screen to show the difference.
enum class MeshDetail { full, coarse };

} // namespace zelto
