/*
 * Passes the per-frame sky state to the renderer it was built with. apply sets the earth's
 * rotation from GMST and the light from the sun direction, then places the moon and the sun. Each
 * update keeps the last value it sent, and footprint updates are also counted. The renderer must
 * outlive this object.
 */
#include "ZeltoScreensaver/ScreensaverSky.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

namespace zelto {

void ScreensaverSky::apply(const FrameEphemeris& ephemeris) {
    renderer_.earthNode().rotationAngle = ephemeris.gmst;
    renderer_.updateLightDirection(ephemeris.sunDirection);
    updateMoonPosition(ephemeris.moonPosition);
    updateSunPosition(ephemeris.sunPosition);
}

void ScreensaverSky::updateSunPosition(Float3 position) {
    sunPosition_ = position;
    renderer_.updateSunPosition(position);
}

void ScreensaverSky::updateMoonPosition(Float3 position) {
    moonPosition_ = position;
    renderer_.updateMoonPosition(position);
}

void ScreensaverSky::updateFootprint(Float3 satPosition, float active) {
    footprint_ = Footprint{satPosition, active};
    ++footprintUpdates_;
    renderer_.updateFootprint(satPosition, active);
}

} // namespace zelto
