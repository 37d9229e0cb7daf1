#pragma once

#include "ZeltoCore/SatelliteClassificationConfig.hpp"
#include "ZeltoCore/SatelliteConfigFile.hpp"

#include <string_view>

namespace zelto::SatelliteClassification {

// The configuration everything reads: "satellite-config.json" of the core's
// resources, or the compiled defaults when that file is missing or invalid.
// Built once on first access from any thread (concurrent first accesses wait
// for the one build); immutable afterwards.
const SatelliteClassificationConfig& shared();

// The complete built-in configuration, built once on first use.
const SatelliteClassificationConfig& compiledDefaults();

// The configuration a decoded file describes; keys it leaves out take their
// own per-key fallbacks (which differ from the compiled defaults on purpose).
SatelliteClassificationConfig buildConfig(const RawConfig& raw);

// One load as `shared()` performs it, from the core's resource folder as it
// is now: the file's configuration, or the compiled defaults and one line on
// standard output.
SatelliteClassificationConfig loadConfiguration();

// Whether a satellite belongs to the operator: by NORAD number (the shared
// configuration's corvaneNoradIDs) or by name.
bool isCorvane(std::string_view name, NoradID noradID);
bool isCorvane(const SatelliteClassificationConfig& config, std::string_view name, NoradID noradID);

} // namespace zelto::SatelliteClassification
