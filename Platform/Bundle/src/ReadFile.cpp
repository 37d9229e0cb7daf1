#include "Bundle/ReadFile.hpp"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace platform {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
} // namespace

std::optional<std::string> readFile(const std::filesystem::path& path) {
    // stdio rather than a stream: a failing read is an error flag here, where
    // a stream buffer may throw from underflow.
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    struct stat status {};
    if (::fstat(::fileno(f.get()), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    std::string bytes;
    if (S_ISREG(status.st_mode) && status.st_size > 0) bytes.reserve(static_cast<size_t>(status.st_size));
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
}

} // namespace platform
