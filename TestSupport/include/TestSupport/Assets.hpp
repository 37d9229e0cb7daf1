#pragma once

// Whole files for tests: the shared raw data (ZELTO_ASSETS_DIR, defined for
// every test program), the build's resources and the tests' own fixtures. A
// file that cannot be read fails the running test with its path, so a missing
// asset never passes as an empty one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZELTO_ASSETS_DIR
#error "ZELTO_ASSETS_DIR must name the shared raw data folder"
#endif

namespace testsupport {

// Where a file of the shared raw data lies ("tle/active.tle").
inline std::filesystem::path assetPath(std::string_view relative) {
    return std::filesystem::path(ZELTO_ASSETS_DIR) / relative;
}

// The file's bytes. A missing, unreadable or non-regular file records a
// failure naming the path and gives "" (safe from any thread; wrap the call in
// ASSERT_NO_FATAL_FAILURE or check HasFailure() to stop the test there).
inline std::string readFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ADD_FAILURE() << "cannot read " << path.string() << ": no such file";
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        ADD_FAILURE() << "cannot read " << path.string();
        return {};
    }
    return text.str();
}

inline std::string readAsset(std::string_view relative) { return readFile(assetPath(relative)); }

// The text's lines without their ends ("\n" or "\r\n").
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The file's lines, as linesOf gives them.
inline std::vector<std::string> readLines(const std::filesystem::path& path) { return linesOf(readFile(path)); }

inline std::vector<std::string> readAssetLines(std::string_view relative) { return readLines(assetPath(relative)); }

} // namespace testsupport
