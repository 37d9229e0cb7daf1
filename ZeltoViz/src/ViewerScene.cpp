#include "ZeltoViz/ViewerScene.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/SkyEphemeris.hpp"

namespace zelto {

ViewerScene::ViewerScene(MetalRenderer& renderer, Clock clock) : renderer_(renderer), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return Date::now(); };
}

void ViewerScene::frame() {
    const SkyEphemeris sky = SkyEphemeris::at(clock_());
    // The tiles are chosen in the Earth's own axes: turn it first.
    renderer_.earthNode().rotationAngle = sky.gmst;
    renderer_.updateLightDirection(sky.sunDirection);
    renderer_.updateSunPosition(sky.sunPosition);
    renderer_.updateMoonPosition(sky.moonPosition);
    renderer_.updateTiles(renderer_.lastAspect);
}

} // namespace zelto
