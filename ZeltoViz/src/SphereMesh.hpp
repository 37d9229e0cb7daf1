#pragma once

#include "ZeltoViz/MeshData.hpp"

namespace zelto::detail {

// A slightly flattened sphere (the Earth's and its atmosphere's), ring by
// ring from the north pole, wound clockwise seen from outside.
MeshData generateSphere(int latitudeRings, int longitudeSegments, float radius = 1.0f);

} // namespace zelto::detail
