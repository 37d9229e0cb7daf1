#include "Bundle/WriteFile.hpp"

#include "Bundle/WholeFileWork.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The process's file-mode mask, read without changing it (as umask(2) would,
// for every thread at once); the usual one when it cannot be read.
mode_t creationMask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

} // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool durable) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // The process never ends with the temporary file left behind.
    const WholeFileWork whole;
    // A new file of its own (O_EXCL): nothing planted is opened. Not passed
    // on to programs started meanwhile.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Read once: the program never changes its mask.
    static const mode_t mask = creationMask();
    bool ok = ::fchmod(fd, mode & ~mask) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && durable) ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

} // namespace platform
