/*
 * Turns country outlines into track polylines and precomputes simplified copies of them, one per
 * entry of tolerances. Level 0 is the input unchanged. Each coarser level keeps a point only when
 * its simplification value exceeds that level's tolerance. levelFor turns the camera's on-screen
 * scale into an allowed error and applies a margin around the level already in use, so small
 * camera moves do not flip between levels.
 */
#include "ZeltoViz/BorderLevels.hpp"

#include "ZeltoViz/ScreenScale.hpp"

#include "ZeltoCore/PolylineSimplification.hpp"

#include <algorithm>

namespace zelto {

namespace {

// The outline lies on a shell of this radius (its polar radius is smaller).
constexpr float outlineRadius = 1.002f;

} // namespace

// Copies each point's position, progress and colour into an OrbitTrackPoint, one polyline per
// outline, so borders can use the track pipeline. An empty outline gives an empty polyline.
std::vector<BorderLevels::Polyline> BorderLevels::fromOutlines(const std::vector<std::vector<BorderPoint>>& outlines) {
    std::vector<Polyline> lines;
    lines.reserve(outlines.size());
    for (const auto& outline : outlines) {
        auto& line = lines.emplace_back();
        line.reserve(outline.size());
        for (const auto& b : outline) {
            OrbitTrackPoint p;
            p.position = b.position;
            p.progress = b.progress;
            p.color = b.color;
            line.push_back(p);
        }
    }
    return lines;
}

BorderLevels::BorderLevels(const std::vector<Polyline>& full) {
    // An empty input leaves levels_ with no levels at all.
    if (full.empty()) return;
    levels_.resize(tolerances.size());
    levels_[0] = full;
    for (auto& level : levels_) level.reserve(full.size());
    std::vector<Float3> positions;
    for (const auto& line : full) {
        positions.clear();
        for (const auto& p : line) positions.push_back(p.position);
        // Each point gets one value, computed once per line and reused for every level. A line
        // thus has an entry at every level, even if no point of it survives there.
        const auto values = PolylineSimplification::keepingTolerances(positions, maxSegmentLength);
        for (std::size_t l = 1; l < tolerances.size(); ++l) {
            auto& simplified = levels_[l].emplace_back();
            for (std::size_t i = 0; i < line.size(); ++i)
                if (values[i] > tolerances[l]) simplified.push_back(line[i]);
        }
    }
}

std::size_t BorderLevels::levelFor(Float3 eye, Float3 target, const glm::mat4& projection, float viewportHeight,
                                   std::optional<std::size_t> inUse) {
    // Half a pixel expressed in world units at the outline's radius. For example, 200 pixels per
    // unit allows 0.0025.
    const float allowed = 0.5f / maxPixelsPerUnit(eye, target, projection, viewportHeight, outlineRadius);
    // Climbs while the next tolerance fits under limit, giving the highest such index, or 0 when
    // none fits.
    const auto coarsest = [&](float limit) {
        std::size_t level = 0;
        while (level + 1 < tolerances.size() && tolerances[level + 1] <= limit) ++level;
        return level;
    };
    const std::size_t ideal = coarsest(allowed);
    if (!inUse || *inUse >= tolerances.size() || ideal == *inUse) return ideal;
    // Coarsening needs the tolerance to fit with room to spare, and the result never falls below
    // the level in use. With a margin of 0.1 and an allowed error of 0.0025, the next tolerance
    // must be at most 0.00225.
    if (ideal > *inUse) return std::max(*inUse, coarsest(allowed * (1.0f - switchMargin)));
    // Refining keeps the current level while its tolerance is within the allowed error enlarged by
    // the margin.
    return tolerances[*inUse] <= allowed * (1.0f + switchMargin) ? *inUse : ideal;
}

} // namespace zelto
