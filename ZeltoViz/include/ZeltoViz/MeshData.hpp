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

} // namespace zelto
