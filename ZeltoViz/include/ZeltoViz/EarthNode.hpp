#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include <glm/mat4x4.hpp>

#include <vector>

namespace zelto {

// The Earth's rotation about +Y (radians).
class EarthNode {
public:
    float rotationAngle = 0;
    glm::mat4 modelMatrix() const;
};

// A CPU-side list of satellite instances.
class SatelliteCloud {
public:
    std::vector<SatelliteInstance> instances;

    void setInstances(std::vector<SatelliteInstance> list) { instances = std::move(list); }
    // One instance per position with the colour and size; a negative size
    // takes the configured "leoDefault" size (0.005 when it has none).
    void update(const std::vector<Float3>& positions, Float4 color, float size);
};

} // namespace zelto
