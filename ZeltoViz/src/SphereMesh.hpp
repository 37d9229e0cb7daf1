#pragma once

#include <optional>

#include "ZeltoViz/MeshData.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/Device.hpp"

#include <memory>

namespace zelto::detail {

// A slightly flattened sphere (the Earth's and its atmosphere's), ring by
// ring from the north pole, wound clockwise seen from outside.
MeshData generateSphere(int latitudeRings, int longitudeSegments, float radius = 1.0f);

// Two triangles for each quad between rings of segments + 1 vertices, wound
// clockwise seen from outside.
void appendRingIndices(MeshData& mesh, int rings, int segments);

// The coarse mesh of the Earth and its atmosphere.
constexpr int coarseSphereRings = 32;
constexpr int coarseSphereSegments = 64;

// The coarse mesh where it stays within a quarter of a pixel of the sphere's
// shape (the limb is one long edge, where a shift shows sooner than on the
// outlines): a sphere of `radius` of which a unit spans at most
// `pixelsPerUnit` pixels. Given the mesh in use, a camera resting near the
// boundary keeps it: the switch takes 10% beyond the quarter pixel either way.
MeshDetail sphereDetailFor(float pixelsPerUnit, float radius, std::optional<MeshDetail> inUse = std::nullopt);

// A sphere mesh in GPU buffers; empty when a buffer cannot be made.
struct SphereBuffers {
    std::shared_ptr<platform::gpu::Buffer> vertices;
    std::shared_ptr<platform::gpu::Buffer> indices;
    int indexCount = 0;
    explicit operator bool() const { return vertices && indices; }
};
SphereBuffers uploadMesh(const std::shared_ptr<platform::gpu::Device>& device, const MeshData& mesh);

} // namespace zelto::detail
