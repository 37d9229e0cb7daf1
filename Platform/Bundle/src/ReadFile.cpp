#include "Bundle/ReadFile.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> fail(ReadFileError reason, ReadFileError* error) {
    if (error != nullptr) *error = reason;
    return std::nullopt;
}

ReadFileError openFailure(int code) {
    return code == ENOENT || code == ENOTDIR ? ReadFileError::missing : ReadFileError::unreadable;
}

} // namespace

const char* describe(ReadFileError error) {
    switch (error) {
    case ReadFileError::missing: return "missing";
    case ReadFileError::notRegularFile: return "not a regular file";
    case ReadFileError::tooLarge: return "too large";
    case ReadFileError::unreadable: return "cannot be read";
    }
    return "cannot be read";
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes, ReadFileError* error,
                                    Links links) {
    // Looked at before opening, so a device is not even opened; checked
    // again on the descriptor, since the entry may change in between.
    struct stat status {};
    const bool follow = links == Links::follow;
    if ((follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0)
        return fail(openFailure(errno), error);
    if (!S_ISREG(status.st_mode)) return fail(ReadFileError::notRegularFile, error);
    // Non-blocking: opening a pipe put in the file's place returns at once.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW))};
    if (file.fd < 0) return fail(errno == ELOOP && !follow ? ReadFileError::notRegularFile : openFailure(errno), error);
    if (::fstat(file.fd, &status) != 0) return fail(ReadFileError::unreadable, error);
    if (!S_ISREG(status.st_mode)) return fail(ReadFileError::notRegularFile, error);
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxBytes)
        return fail(ReadFileError::tooLarge, error);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    // The file may grow while it is read: one byte past the cap is enough to know.
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ReadFileError::unreadable, error);
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return fail(ReadFileError::tooLarge, error);
}

} // namespace platform
