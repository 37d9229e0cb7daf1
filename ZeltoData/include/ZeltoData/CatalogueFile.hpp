#pragma once

#include "ZeltoData/SatelliteDatabase.hpp"

#include "Store/StoreError.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zelto {

// Opens the catalogue file at `path`, creating it when missing. A file that
// is no usable catalogue (not a database, a damaged page, a "satellites"
// table of another layout) is moved aside next to it, never deleted, and a
// new empty catalogue takes its place; one log line says so. The catalogue
// is a copy of public data, so starting afresh loses nothing. Throws the
// catalogue's StoreError for every other failure (and when the file cannot
// be moved); a file that could not be looked at stays where it is.
std::unique_ptr<SatelliteDatabase> openCatalogueFile(const std::filesystem::path& path, CatalogueOpening opening = {});

// "catalogue PATH is held by another program: " and the lock's error.
std::string heldByAnotherProgram(const std::filesystem::path& path, const platform::store::StoreError& busy);

// Moves the catalogue file at `path` aside for `finding` (`damaged` or
// `layout`) with one log line, unless another program has already put a new
// file in its place since `opened` (the file's identity when it was opened;
// none: moved whatever stands there). Throws StoreError when it cannot be moved.
struct CatalogueIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const CatalogueIdentity&) const = default;
};
std::optional<CatalogueIdentity> catalogueIdentity(const std::filesystem::path& path);
void setCatalogueAside(const std::filesystem::path& path, const platform::store::StoreError& finding,
                       const std::optional<CatalogueIdentity>& opened);

} // namespace zelto
