#pragma once

#include "ZeltoViz/MeshData.hpp"

namespace zelto::detail {

// A slightly flattened sphere (the Earth's and its atmosphere's), ring by
// ring from the north pole, wound clockwise seen from outside.
MeshData generateSphere(int latitudeRings, int longitudeSegments, float radius = 1.0f);

// Two triangles for each quad between rings of segments + 1 vertices, wound
// clockwise seen from outside.
void appendRingIndices(MeshData& mesh, int rings, int segments);

} // namespace zelto::detail
