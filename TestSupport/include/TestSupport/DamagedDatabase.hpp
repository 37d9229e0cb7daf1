#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// Overwrites one whole page in the middle of a database file with junk, as a
// failing disk would; the page size is read from the file's header. Returns
// false when the file is too small to have a middle page.
inline bool damageMiddlePage(const std::filesystem::path& file) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char size[2] = {};
    io.seekg(16);
    io.read(reinterpret_cast<char*>(size), 2);
    const std::size_t pageSize = size[0] == 0 && size[1] == 1 ? 65536 : (std::size_t{size[0]} << 8 | size[1]);
    if (!io || pageSize < 512) return false;
    const auto pages = std::filesystem::file_size(file) / pageSize;
    if (pages <= 8) return false;
    io.seekp(static_cast<std::streamoff>(pages / 2 * pageSize));
    io << std::string(pageSize, '\xa5');
    return static_cast<bool>(io);
}

} // namespace testsupport
