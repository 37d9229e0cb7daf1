#include "ReadyMarker.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::ReadyMarker {

bool remove(const std::filesystem::path& path) {
    // unlink removes a link itself, never what it points at.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool write(const std::filesystem::path& path, std::string_view content) {
    std::string pattern = path.string() + ".XXXXXX";
    // mkstemp creates the file exclusively, so no existing entry (or link) is opened.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    // rename replaces the directory entry (a link included) without following it.
    if (ok && ::rename(pattern.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(pattern.c_str());
    return ok;
}

} // namespace zelto::ReadyMarker
