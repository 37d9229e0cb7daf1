#pragma once

#include "ZeltoCore/Color.hpp"
#include "ZeltoCore/SatelliteClassificationConfig.hpp"
#include "ZeltoCore/StarlinkClassifier.hpp"

#include <string_view>

// Colour and base dot size of a satellite from its name, NORAD number, mean
// motion and Starlink shell: fixed rules, first match wins, values from the
// classification configuration. Callable from any thread.
namespace zelto::SatelliteColorClassifier {

Color classifyColor(std::string_view name, NoradID noradID, double meanMotion, const StarlinkShellMap& shellMap);
float classifySize(std::string_view name, NoradID noradID, double meanMotion);

// The same rules against a given configuration (the shared one above).
Color classifyColor(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID,
                    double meanMotion, const StarlinkShellMap& shellMap);
float classifySize(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID,
                   double meanMotion);

// The shared configuration's shell colours.
const std::map<int64_t, Color>& shellColors();

} // namespace zelto::SatelliteColorClassifier
