/*
 * Builds a fixed low-poly model from flat faces and draws it through the shared mesh pipeline.
 * generateJWSTMesh appends a diamond sunshield slab, a hexagonal mirror plate and three strut
 * blades to one MeshData, each part as caps plus side walls. addFace offsets each face's indices
 * by the vertex count so far, so the parts can be appended in any order. The constructor builds
 * the mesh once and hands it, with the model shaders and back-face culling, to MeshPipeline.
 */
#include "ZeltoViz/ModelPipeline.hpp"

#include "PipelineSupport.hpp"

#include "Dispatch/MainQueue.hpp"

#include <cmath>
#include <initializer_list>

namespace zelto {

namespace {

// One interleaved vertex of eight floats: position, normal, then texture coordinate, in the order
// addFace writes them.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Appends one face: its vertices, then its triangles counted from the face's
// first vertex.
void addFace(MeshData& mesh, std::initializer_list<Vertex> vertices, std::initializer_list<std::uint32_t> triangles) {
    // Read before any insert so the indices below address this face's vertices, whatever was
    // appended before.
    const auto first = static_cast<std::uint32_t>(mesh.vertexCount());
    for (const Vertex& v : vertices) mesh.vertices.insert(mesh.vertices.end(), {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v});
    for (std::uint32_t index : triangles) mesh.indices.push_back(first + index);
}

// A wall between two points of the (x, z) plane, from y0 to y1.
void addWall(MeshData& mesh, float ax, float az, float bx, float bz, float y0, float y1, float nx, float nz) {
    // Corners run a-bottom, b-bottom, b-top, a-top with u along the wall and v upward, so the
    // order of a and b sets the winding that back culling tests.
    addFace(mesh,
            {{ax, y0, az, nx, 0, nz, 0, 0}, {bx, y0, bz, nx, 0, nz, 1, 0}, {bx, y1, bz, nx, 0, nz, 1, 1},
             {ax, y1, az, nx, 0, nz, 0, 1}},
            {0, 1, 2, 0, 2, 3});
}

} // namespace

MeshData ModelPipeline::generateJWSTMesh() {
    MeshData mesh;
    constexpr float piOver3 = 1.0471975f;
    constexpr float piOver6 = 0.52359873f;
    constexpr float piOver2 = 1.5707963f;

    // Sunshield: a diamond slab.
    const float px[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    const float pz[4] = {-0.55f, 0.1f, 0.55f, 0.1f};
    const float pu[4] = {0.5f, 1.0f, 0.5f, 0.0f};
    const float pv[4] = {0.0f, 0.5f, 1.0f, 0.5f};
    constexpr float shieldBottom = -0.15f, shieldTop = -0.12f;
    addFace(mesh,
            {{px[0], shieldTop, pz[0], 0, 1, 0, pu[0], pv[0]}, {px[1], shieldTop, pz[1], 0, 1, 0, pu[1], pv[1]},
             {px[2], shieldTop, pz[2], 0, 1, 0, pu[2], pv[2]}, {px[3], shieldTop, pz[3], 0, 1, 0, pu[3], pv[3]}},
            {0, 1, 2, 0, 2, 3});
    // Same corners as the top cap with the triangles reversed (0,2,1 and 0,3,2), so the downward
    // face winds the other way.
    addFace(mesh,
            {{px[0], shieldBottom, pz[0], 0, -1, 0, pu[0], pv[0]}, {px[1], shieldBottom, pz[1], 0, -1, 0, pu[1], pv[1]},
             {px[2], shieldBottom, pz[2], 0, -1, 0, pu[2], pv[2]}, {px[3], shieldBottom, pz[3], 0, -1, 0, pu[3], pv[3]}},
            {0, 2, 1, 0, 3, 2});
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const float dx = px[n] - px[k], dz = pz[n] - pz[k];
        const float length = std::sqrt(dx * dx + dz * dz);
        // (dz, -dx)/length turns the edge a quarter turn; for the first edge, (0,-0.55) to
        // (0.5,0.1), it is about (0.79, -0.61), pointing away from the slab's middle.
        addWall(mesh, px[k], pz[k], px[n], pz[n], shieldBottom, shieldTop, dz / length, -dx / length);
    }

    // Mirror: a hexagonal plate.
    constexpr float mirrorRadius = 0.32f, mirrorBottom = 0.2f, mirrorTop = 0.24f;
    float angle[6], cx[6], cz[6];
    for (int k = 0; k < 6; ++k) {
        // Corners sit at 30, 90, …, 330 degrees, so the edges 330–30 and 150–210 run parallel to
        // the z axis.
        angle[k] = static_cast<float>(k) * piOver3 + piOver6;
        cx[k] = mirrorRadius * std::cos(angle[k]);
        cz[k] = mirrorRadius * std::sin(angle[k]);
    }
    {
        const auto first = static_cast<std::uint32_t>(mesh.vertexCount());
        mesh.vertices.insert(mesh.vertices.end(), {0.0f, mirrorTop, 0.0f, 0, 1, 0, 0.5f, 0.5f});
        for (int k = 0; k < 6; ++k) {
            mesh.vertices.insert(mesh.vertices.end(), {cx[k], mirrorTop, cz[k], 0, 1, 0, 0.5f + 0.5f * std::cos(angle[k]),
                                                       0.5f + 0.5f * std::sin(angle[k])});
        }
        for (std::uint32_t k = 1; k <= 6; ++k) {
            // A fan around the centre vertex; for k = 6, k % 6 wraps back to the first rim vertex.
            mesh.indices.insert(mesh.indices.end(), {first, first + 1 + (k - 1), first + 1 + k % 6});
        }
    }
    {
        const auto first = static_cast<std::uint32_t>(mesh.vertexCount());
        mesh.vertices.insert(mesh.vertices.end(), {0.0f, mirrorBottom, 0.0f, 0, -1, 0, 0.5f, 0.5f});
        for (int k = 0; k < 6; ++k) {
            mesh.vertices.insert(mesh.vertices.end(), {cx[k], mirrorBottom, cz[k], 0, -1, 0, 0.5f, 0.5f});
        }
        for (std::uint32_t k = 1; k <= 6; ++k) {
            // The last two indices are swapped against the top fan to flip the winding for the
            // downward normal.
            mesh.indices.insert(mesh.indices.end(), {first, first + 1 + k % 6, first + 1 + (k - 1)});
        }
    }
    for (int k = 0; k < 6; ++k) {
        const int n = (k + 1) % 6;
        // The face between 330 and 30 degrees faces +X.
        const float mid = k < 5 ? (angle[k] + angle[n]) * 0.5f : 0.0f;
        addWall(mesh, cx[k], cz[k], cx[n], cz[n], mirrorBottom, mirrorTop, std::cos(mid), std::sin(mid));
    }

    // Struts: three blades from the sunshield's top to the mirror's bottom.
    for (float b : {0.0f, 2.0943949f, 4.1887898f}) {
        // Each blade lies along its radial direction (c, s), centred 0.15 out and 0.03 wide across
        // (wx, wz); b steps by a third of a turn.
        const float c = std::cos(b), s = std::sin(b);
        const float wx = std::cos(b + piOver2), wz = std::sin(b + piOver2);
        const float e1x = 0.15f * c - 0.015f * wx, e1z = 0.15f * s - 0.015f * wz;
        const float e2x = 0.15f * c + 0.015f * wx, e2z = 0.15f * s + 0.015f * wz;
        addWall(mesh, e1x, e1z, e2x, e2z, shieldTop, mirrorBottom, c, s);
        // Reversing the points and the normal gives the thin blade a face on each side.
        addWall(mesh, e2x, e2z, e1x, e1z, shieldTop, mirrorBottom, -c, -s);
    }
    return mesh;
}

ModelPipeline::ModelPipeline(std::shared_ptr<platform::gpu::Device> device, const platform::gpu::Library& library)
    : MeshPipeline(device, library,
                   {.owner = "ModelPipeline",
                    .vertexFunction = "model_vertex",
                    .fragmentFunction = "model_fragment",
                    .color = detail::opaque(),
                    .depth = {platform::gpu::CompareFunction::less, true},
                    .cull = platform::gpu::CullMode::back},
                   generateJWSTMesh()) {}

void ModelPipeline::encode(platform::gpu::RenderCommandEncoder& encoder, FrameUniforms& uniforms) {
    platform::dispatch::requireMainThread(owner());
    // Hidden models encode nothing; drawing otherwise goes through encodePlaced with the current
    // scale.
    if (isVisible) encodePlaced(encoder, uniforms, scale);
}

} // namespace zelto
