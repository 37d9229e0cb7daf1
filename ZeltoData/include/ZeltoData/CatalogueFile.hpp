#pragma once

#include "ZeltoData/SatelliteDatabase.hpp"

#include <filesystem>
#include <memory>

namespace zelto {

// Opens the catalogue file at `path`, creating it when missing. A file that
// is no usable catalogue (not a database, a damaged page, a "satellites"
// table of another layout) is moved aside next to it, never deleted, and a
// new empty catalogue takes its place; one log line says so. The catalogue
// is a copy of public data, so starting afresh loses nothing. Throws the
// catalogue's StoreError for every other failure (and when the file cannot
// be moved).
std::unique_ptr<SatelliteDatabase> openCatalogueFile(const std::filesystem::path& path);

} // namespace zelto
