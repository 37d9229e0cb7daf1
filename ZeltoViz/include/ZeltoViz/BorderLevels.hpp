#pragma once

#include "ZeltoViz/ShaderTypes.hpp"

#include "ZeltoCore/BorderPoint.hpp"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace zelto {

// The country outlines at a few levels of detail, made once from the full
// outline: a globe a few hundred pixels wide cannot show most of its points,
// and the software rasteriser pays for every segment. Each level is the
// full outline simplified with its tolerance (straight-line error in Earth
// radii), so a level seen from far enough looks as the full one does.
class BorderLevels {
public:
    using Polyline = std::vector<OrbitTrackPoint>;

    // Tolerances of the levels, the full outline first.
    static constexpr std::array<float, 7> tolerances = {0.0f, 0.00025f, 0.0005f, 0.001f, 0.002f, 0.004f, 0.008f};
    // A kept segment stays short enough that its middle does not sink below
    // the globe's mesh (0.001 radii under the outline at most).
    static constexpr float maxSegmentLength = 0.09f;

    // The core's outlines as polylines of the border stage, point by point
    // (the two records share their layout but not their module).
    static std::vector<Polyline> fromOutlines(const std::vector<std::vector<BorderPoint>>& outlines);

    BorderLevels() = default;
    // Any thread: the work is the CPU's alone. No outline, no levels.
    explicit BorderLevels(const std::vector<Polyline>& full);

    bool empty() const { return levels_.empty(); }
    // Level 0 is the full outline; none while empty.
    const std::vector<Polyline>& level(std::size_t index) const { return levels_.at(index); }

    // The coarsest level whose error stays under half a pixel on a viewport
    // `viewportHeight` pixels high, seen from `eye` looking at `target` with
    // this projection (all in the rendering frame, the Earth's centre at the
    // origin). The full outline from inside or very near the outline's shell.
    // Given the level in use, a camera resting near a boundary keeps it: a
    // coarser level is taken once it fits with `switchMargin` to spare, and the
    // level in use is kept while its error stays within that margin above
    // half a pixel.
    static constexpr float switchMargin = 0.1f;
    static std::size_t levelFor(Float3 eye, Float3 target, const glm::mat4& projection, float viewportHeight,
                                std::optional<std::size_t> inUse = std::nullopt);

private:
    std::vector<std::vector<Polyline>> levels_;
};

} // namespace zelto
