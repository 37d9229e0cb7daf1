#pragma once

#include "ZeltoCore/BorderPoint.hpp"
#include "ZeltoCore/Color.hpp"

#include <string_view>
#include <vector>

namespace zelto::CountryBorders {

using Polyline = std::vector<BorderPoint>;

// The outer ring of every country polygon of "ne_50m_admin_0.geojson" in the
// core's resources, as polylines just above the globe in the border colour of
// the shared configuration. Never fails: a missing or unreadable file gives
// an empty list and one line on standard output. Any thread.
std::vector<Polyline> load();

// The same from GeoJSON text already in memory, in the given colour; prints
// the parse failure line as load() does.
std::vector<Polyline> parse(std::string_view geojson, Color color);

} // namespace zelto::CountryBorders
