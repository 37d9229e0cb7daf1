#pragma once

#include "ZeltoCore/Date.hpp"

#include <functional>

namespace zelto {

class MetalRenderer;

// What the interactive viewer shows besides the camera's pose, made anew at
// the start of every frame: the Earth as it is at the clock's instant (turned
// by its sidereal angle, lit by the Sun, with the Sun and the Moon where they
// are) and the imagery tiles the view needs. Main thread only.
class ViewerScene {
public:
    using Clock = std::function<Date()>;

    // The renderer must outlive the scene. Without a clock: now.
    explicit ViewerScene(MetalRenderer& renderer, Clock clock = {});

    // The sky at the clock's instant, then the tiles for the last frame's
    // aspect; the renderer's onFrame.
    void frame();

private:
    MetalRenderer& renderer_;
    Clock clock_;
};

} // namespace zelto
