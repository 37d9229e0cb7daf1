/*
 * Builds sphere meshes as grids of (rings + 1) × (segments + 1) vertices, eight floats each:
 * position, normal, u, v. They are indexed as two triangles per grid quad. generateSphere makes
 * the flattened globe, with normals of the flattened shape. bodySphere makes a unit round sphere
 * whose normals equal its positions. sphereDetailFor picks the coarse or full mesh from the
 * facets' sag in pixels, with hysteresis. uploadMesh copies a mesh into GPU buffers.
 */
#include "SphereMesh.hpp"

#include "ZeltoViz/MeshPipeline.hpp"
#include "PipelineSupport.hpp"

#include <algorithm>
#include <cmath>

namespace zelto::detail {

void appendRingIndices(MeshData& mesh, int rings, int segments) {
    // Six indices per quad, reserved up front.
    mesh.indices.reserve(mesh.indices.size() + static_cast<std::size_t>(rings) * segments * 6);
    // Each ring row has segments + 1 vertices because the seam column is duplicated (u = 0 and u =
    // 1).
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const std::uint32_t a = static_cast<std::uint32_t>(i) * stride + static_cast<std::uint32_t>(j);
            const std::uint32_t c = a + stride;
            // a is the vertex at ring i, segment j, and c is the same segment one ring further.
            // Example: with 4 segments (stride 5), i = 1 and j = 2 give triangles (7, 12, 8) and
            // (8, 12, 13).
            mesh.indices.insert(mesh.indices.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    }
}

MeshData generateSphere(int latitudeRings, int longitudeSegments, float radius) {
    // The polar scale of the drawn globe and its square; pi as the
    // single-precision value the borders and tiles use too.
    constexpr float b = 0.9966472f;
    constexpr float b2 = 0.9933056f;
    constexpr float pi = 3.1415925f;
    // Clamping to at least one avoids dividing by zero when computing v and u.
    const int rings = std::max(1, latitudeRings);
    const int segments = std::max(1, longitudeSegments);

    MeshData mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(rings + 1) * (segments + 1) * 8);
    for (int i = 0; i <= rings; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(rings);
        const float theta = v * pi;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        for (int j = 0; j <= segments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(segments);
            const float phi = 2.0f * pi * u;
            const float x = std::cos(phi) * sinTheta;
            const float z = std::sin(phi) * sinTheta;
            // The y is scaled by b, and the surface's gradient has y component y / b² = b cosθ /
            // b², so the normal's y is cosθ / b before normalising.
            const float ny = (b * cosTheta) / b2;
            const float length = std::max(1e-8f, std::sqrt(x * x + ny * ny + z * z));
            mesh.vertices.insert(mesh.vertices.end(), {radius * x, radius * (b * cosTheta), radius * z, x / length,
                                                       ny / length, z / length, u, v});
        }
    }
    appendRingIndices(mesh, rings, segments);
    return mesh;
}

MeshDetail sphereDetailFor(float pixelsPerUnit, float radius, std::optional<MeshDetail> inUse) {
    // The facets of a ring-and-segment sphere sink at most about an eighth of
    // the square of their angular size below it.
    constexpr float pi = 3.1415925f;
    constexpr float margin = 0.1f;
    const float ring = pi / coarseSphereRings, segment = 2.0f * pi / coarseSphereSegments;
    // Each coarse step is π/32 (both 32 rings over π and 64 segments over 2π). This gives a sag of
    // about 0.00241 × radius.
    const float sink = radius * (ring * ring + segment * segment) / 8.0f;
    float limit = 0.25f;
    if (inUse) limit *= *inUse == MeshDetail::coarse ? 1.0f + margin : 1.0f - margin;
    // Example for radius 1: coarse when pixelsPerUnit is below about 104 with no mesh given. The
    // threshold is about 114 while coarse is in use and about 93 while full is in use.
    return sink * pixelsPerUnit < limit ? MeshDetail::coarse : MeshDetail::full;
}

SphereBuffers uploadMesh(const std::shared_ptr<platform::gpu::Device>& device, const MeshData& mesh) {
    SphereBuffers buffers;
    buffers.vertices = makeFilledBuffer(device, mesh.vertices);
    buffers.indices = makeFilledBuffer(device, mesh.indices);
    // An empty mesh or a failed allocation leaves a buffer null. Both are then dropped, so callers
    // see one empty result.
    if (!buffers) return {};
    buffers.indexCount = static_cast<int>(mesh.indices.size());
    return buffers;
}

} // namespace zelto::detail

namespace zelto {

MeshData bodySphere(int latitudeRings, int longitudeSegments) {
    MeshData mesh;
    constexpr float pi = 3.1415925f;  // pi rounded toward zero in single precision
    for (int i = 0; i <= latitudeRings; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(latitudeRings);
        const float theta = v * pi;
        for (int j = 0; j <= longitudeSegments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(longitudeSegments);
            const float phi = u * 2.0f * pi;
            const float x = std::cos(phi) * std::sin(theta);
            const float y = std::cos(theta);
            const float z = std::sin(phi) * std::sin(theta);
            // On the unit sphere the outward normal equals the position.
            mesh.vertices.insert(mesh.vertices.end(), {x, y, z, x, y, z, u, v});
        }
    }
    detail::appendRingIndices(mesh, latitudeRings, longitudeSegments);
    return mesh;
}

} // namespace zelto
