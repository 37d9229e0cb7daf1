#include "ReadyMarker.hpp"

#include "Bundle/WriteFile.hpp"

#include <cerrno>
#include <unistd.h>

namespace zelto::ReadyMarker {

bool remove(const std::filesystem::path& path) {
    // unlink removes a link itself, never what it points at.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool write(const std::filesystem::path& path, std::string_view content) {
    // A link or a file planted at the fixed name is replaced, never written through.
    return platform::replaceFile(path, content);
}

} // namespace zelto::ReadyMarker
