#include "SphereMesh.hpp"

#include <algorithm>
#include <cmath>

namespace zelto::detail {

MeshData generateSphere(int latitudeRings, int longitudeSegments, float radius) {
    // The polar scale of the drawn globe and its square; pi as the
    // single-precision value the borders and tiles use too.
    constexpr float b = 0.9966472f;
    constexpr float b2 = 0.9933056f;
    constexpr float pi = 3.1415925f;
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
            const float ny = (b * cosTheta) / b2;
            const float length = std::max(1e-8f, std::sqrt(x * x + ny * ny + z * z));
            mesh.vertices.insert(mesh.vertices.end(), {radius * x, radius * (b * cosTheta), radius * z, x / length,
                                                       ny / length, z / length, u, v});
        }
    }
    mesh.indices.reserve(static_cast<std::size_t>(rings) * segments * 6);
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const std::uint32_t a = static_cast<std::uint32_t>(i) * stride + static_cast<std::uint32_t>(j);
            const std::uint32_t c = a + stride;
            mesh.indices.insert(mesh.indices.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    }
    return mesh;
}

} // namespace zelto::detail
