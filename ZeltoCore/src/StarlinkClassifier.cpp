/*
 * Matches Starlink element sets to a fixed table of shells by inclination, then places each set in
 * an orbital plane of its shell by RAAN. A set belongs to the shell with the nearest inclination,
 * if that is within kShellTolerance degrees. classify groups the sets by shell, sorts each group
 * by RAAN, and splits the circle into planeCount equal sectors centred on multiples of the plane
 * spacing. Shells also get a display name and a hash that agrees with equality.
 */
#include "ZeltoCore/StarlinkClassifier.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace zelto {
namespace {

constexpr double kShellTolerance = 2.0;  // degrees

// Shortest text that reads back to the same value, with at least one decimal.
std::string shortestDecimal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // Fixed-format to_chars gives the shortest round-trip digits, so 53.0 becomes "53" and then
    // "53.0", and 97.6 stays "97.6". If it fails, to_string is used instead.
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::optional<size_t> shellIndex(double inclination) {
    const auto& table = StarlinkClassifier::shells();
    double best = std::numeric_limits<double>::infinity();
    std::optional<size_t> found;
    for (size_t i = 0; i < table.size(); ++i) {
        const double d = std::fabs(inclination - table[i].inclination);
        // The strict comparison keeps the earlier row on a tie. Example: 53.15 is 0.15 from shell
        // 1 and 0.05 from shell 4, so shell 4 wins.
        if (d < kShellTolerance && d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

} // namespace

std::string StarlinkShell::displayName() const {
    // Truncation toward zero; an altitude no integer holds reads as 0.
    const int64_t km = std::isfinite(altitude) && std::fabs(altitude) < 9.2e18 ? static_cast<int64_t>(altitude) : 0;
    return "Shell " + std::to_string(id) + " (" + std::to_string(km) + " km, " + shortestDecimal(inclination) +
           "\u00B0)";
}

namespace StarlinkClassifier {

const std::vector<StarlinkShell>& shells() {
    static const std::vector<StarlinkShell> table{
        {1, 53.0, 550.0, 72, 22}, {2, 70.0, 570.0, 36, 20}, {3, 97.6, 560.0, 6, 58},
        {4, 53.2, 540.0, 72, 22}, {5, 43.0, 530.0, 72, 22},
    };
    return table;
}

std::optional<StarlinkShell> classifyShell(const TLEElements& elements) {
    if (auto i = shellIndex(elements.inclination)) return shells()[*i];
    return std::nullopt;
}

std::vector<StarlinkPlaneAssignment> classify(std::span<const TLEElements> satellites) {
    std::map<size_t, std::vector<const TLEElements*>> groups;
    for (const TLEElements& e : satellites) {
        if (!std::isfinite(e.raan)) continue;  // no plane can be formed (and NaN would upset the sort)
        if (auto i = shellIndex(e.inclination)) groups[*i].push_back(&e);
    }

    std::vector<StarlinkPlaneAssignment> out;
    for (auto& [index, members] : groups) {
        const StarlinkShell& shell = shells()[index];
        std::stable_sort(members.begin(), members.end(),
                         [](const TLEElements* a, const TLEElements* b) { return a->raan < b->raan; });
        // A shell without planes gets no assignments, which also avoids dividing by zero.
        if (shell.planeCount <= 0) continue;
        const double spacing = 360.0 / static_cast<double>(shell.planeCount);
        const double half = spacing * 0.5;
        for (const TLEElements* e : members) {
            double r = std::fmod(e->raan, 360.0);
            if (r < 0) r += 360.0;
            // Half a spacing centres each plane on a multiple of the spacing. Shell 1: spacing 5,
            // half 2.5. RAAN 358 gives fmod(360.5, 360) / 5 = 0.1, plane 0; RAAN 7.4 gives 9.9 / 5
            // = 1.98, plane 1.
            const double v = std::fmod(r + half, 360.0) / spacing;
            // The clamp keeps a value that rounds up to planeCount inside the last plane.
            const int64_t plane = std::min(static_cast<int64_t>(v), shell.planeCount - 1);
            out.push_back({e->noradID, shell, plane});
        }
    }
    return out;
}

} // namespace StarlinkClassifier
} // namespace zelto

size_t std::hash<zelto::StarlinkShell>::operator()(const zelto::StarlinkShell& s) const noexcept {
    // Both zeros hash alike, matching equality.
    const auto h = [](double d) { return std::hash<double>{}(d == 0.0 ? 0.0 : d); };
    size_t seed = std::hash<int64_t>{}(s.id);
    for (size_t part : {h(s.inclination), h(s.altitude), std::hash<int64_t>{}(s.planeCount),
                        std::hash<int64_t>{}(s.satsPerPlane)})
        seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
