#pragma once

#include "ZeltoCore/Vector.hpp"
#include "ZeltoRuntime/FrameEphemeris.hpp"

#include <optional>

namespace zelto {

class MetalRenderer;

// The renderer's sky and footprint inputs as the view model hands them over,
// passed on to the renderer; the last values are kept so the run's state can
// be read back without reaching into the pipelines. Main thread only.
class ScreensaverSky {
public:
    struct Footprint {
        Float3 satPosition{0.0f};
        float active = 0;
    };

    explicit ScreensaverSky(MetalRenderer& renderer) : renderer_(renderer) {}

    // Earth node rotation, light, Moon and Sun for one instant.
    void apply(const FrameEphemeris& ephemeris);
    void updateSunPosition(Float3 position);
    void updateMoonPosition(Float3 position);
    void updateFootprint(Float3 satPosition, float active);

    std::optional<Float3> sunPosition() const { return sunPosition_; }
    std::optional<Float3> moonPosition() const { return moonPosition_; }
    std::optional<Footprint> footprint() const { return footprint_; }
    // Footprint hand-overs so far.
    long footprintUpdates() const { return footprintUpdates_; }

private:
    MetalRenderer& renderer_;
    std::optional<Float3> sunPosition_;
    std::optional<Float3> moonPosition_;
    std::optional<Footprint> footprint_;
    long footprintUpdates_ = 0;
};

} // namespace zelto
