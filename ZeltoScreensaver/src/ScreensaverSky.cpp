#include "ZeltoScreensaver/ScreensaverSky.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

namespace zelto {

void ScreensaverSky::apply(const FrameEphemeris& ephemeris) {
    renderer_.earthNode().rotationAngle = ephemeris.gmst;
    renderer_.updateLightDirection(ephemeris.sunDirection);
    updateMoonPosition(ephemeris.moonPosition);
    updateSunPosition(ephemeris.sunPosition);
}

// The renderer draws the Sun, the Moon and the footprint from these values
// once its sky pipelines take them; until then they are held here.
void ScreensaverSky::updateSunPosition(Float3 position) { sunPosition_ = position; }

void ScreensaverSky::updateMoonPosition(Float3 position) { moonPosition_ = position; }

void ScreensaverSky::updateFootprint(Float3 satPosition, float active) {
    footprint_ = Footprint{satPosition, active};
    ++footprintUpdates_;
}

} // namespace zelto
