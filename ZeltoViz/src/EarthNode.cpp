/*
 * Computes the Earth's spin transform and fills the satellite instance list that the renderer
 * uploads.
 */
#include "ZeltoViz/EarthNode.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include <cmath>

namespace zelto {

// A rotation about +Y by rotationAngle radians. Column 0 is the image of +X, so an angle of π/2
// turns +X onto +Z.
glm::mat4 EarthNode::modelMatrix() const {
    const float c = std::cos(rotationAngle);
    const float s = std::sin(rotationAngle);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, 0, s, 0);
    m[1] = glm::vec4(0, 1, 0, 0);
    m[2] = glm::vec4(-s, 0, c, 0);
    m[3] = glm::vec4(0, 0, 0, 1);
    return m;
}

void SatelliteCloud::update(const std::vector<Float3>& positions, Float4 color, float size) {
    // A negative size selects the shared configuration's "leoDefault" size, or 0.005 if there is
    // none. Every instance then gets this one size and colour.
    if (size < 0) {
        const auto& sizes = SatelliteClassification::shared().sizes;
        auto it = sizes.find("leoDefault");
        size = it != sizes.end() ? it->second : 0.005f;
    }
    instances.clear();
    instances.reserve(positions.size());
    for (const auto& position : positions) {
        SatelliteInstance instance;
        instance.position = position;
        instance.size = size;
        instance.color = color;
        instances.push_back(instance);
    }
}

} // namespace zelto
