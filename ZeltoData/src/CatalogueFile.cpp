#include "ZeltoData/CatalogueFile.hpp"

#include "Store/SetAside.hpp"
#include "Store/StoreError.hpp"

#include "Log/Log.hpp"

#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace zelto {
namespace {

namespace store = platform::store;

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
    // The entry itself: a link in the catalogue's place is moved, never what it leads to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace

std::unique_ptr<SatelliteDatabase> openCatalogueFile(const std::filesystem::path& path) {
    const auto opened = identityOf(path);
    try {
        return std::make_unique<SatelliteDatabase>(path);
    } catch (const store::StoreError& error) {
        const bool damaged = error.kind() == store::StoreError::Kind::damaged;
        if (!damaged && error.kind() != store::StoreError::Kind::layout) throw;
        // Another program on the same catalogue (one per screen) may have
        // found the same file first and put a new one in its place: that
        // one is not moved again.
        if (opened && identityOf(path) == opened) {
            const auto moved = store::setAside(path, damaged ? "damaged" : "foreign", std::time(nullptr));
            platform::log::system("ZeltoDataManager: catalogue %s is %s (%s); moved it to %s and started a new one",
                                  path.c_str(), damaged ? "damaged" : "of another layout", error.what(),
                                  moved.c_str());
        }
    }
    return std::make_unique<SatelliteDatabase>(path);
}

} // namespace zelto
