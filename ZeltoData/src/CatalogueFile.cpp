#include "ZeltoData/CatalogueFile.hpp"

#include "Store/SetAside.hpp"

#include "Log/Log.hpp"

#include <ctime>
#include <sys/stat.h>

namespace zelto {

namespace store = platform::store;

std::string heldByAnotherProgram(const std::filesystem::path& path, const store::StoreError& busy) {
    return "catalogue " + path.string() + " is held by another program: " + busy.what();
}

std::optional<CatalogueIdentity> catalogueIdentity(const std::filesystem::path& path) {
    // The entry itself: a link in the catalogue's place is moved, never what it leads to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return CatalogueIdentity{info.st_dev, info.st_ino};
}

void setCatalogueAside(const std::filesystem::path& path, const store::StoreError& finding,
                       const std::optional<CatalogueIdentity>& opened) {
    // Another program on the same catalogue (one per screen) may have found
    // the same file first and put a new one in its place: that one is not
    // moved again.
    if (opened && catalogueIdentity(path) != opened) return;
    const bool damaged = finding.kind() == store::StoreError::Kind::damaged;
    const auto moved = store::setAside(path, damaged ? "damaged" : "foreign", std::time(nullptr));
    platform::log::system("ZeltoDataManager: catalogue %s is %s (%s); moved it to %s and started a new one",
                          path.c_str(), damaged ? "damaged" : "of another layout", finding.what(), moved.c_str());
}

std::unique_ptr<SatelliteDatabase> openCatalogueFile(const std::filesystem::path& path, CatalogueOpening opening) {
    const auto opened = catalogueIdentity(path);
    try {
        return std::make_unique<SatelliteDatabase>(path, opening);
    } catch (const store::StoreError& error) {
        // Only a finding about the file moves it; an error (a lock held
        // elsewhere, a path that cannot be looked at) leaves it as it is.
        const auto kind = error.kind();
        if (kind == store::StoreError::Kind::busy) throw store::StoreError(kind, heldByAnotherProgram(path, error));
        if (kind != store::StoreError::Kind::damaged && kind != store::StoreError::Kind::layout) throw;
        if (opened) setCatalogueAside(path, error, opened);
    }
    return std::make_unique<SatelliteDatabase>(path, opening);
}

} // namespace zelto
