#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// A new, empty folder of its own under the system's temporary folder, removed
// with everything in it when the object goes. Unique per call, so tests that
// ctest runs side by side never share one.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zelto-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!ec) return;
        // A test may leave folders that cannot be written or searched: open
        // each before it is entered, then remove again.
        namespace fs = std::filesystem;
        const auto open = [](const fs::path& folder) {
            std::error_code ignored;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        };
        open(path_);
        fs::recursive_directory_iterator it(path_, ec), end;
        while (!ec && it != end) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) open(it->path());
            it.increment(ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace testsupport
