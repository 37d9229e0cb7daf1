#include "Saver/XScreenSaverPrograms.hpp"

#include "Bundle/ReadFile.hpp"
#include "Bundle/UserFolders.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform::saver::xscreensaver {

namespace fs = std::filesystem;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value of the "programs:" resource with its backslash-newline
// continuations joined; none when the text has no such resource.
std::optional<std::string> programsValue(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::size_t first = 0;
        while (first < line.size() && isBlank(line[first])) ++first;
        line.remove_prefix(first);
        if (line.starts_with("*")) line.remove_prefix(1);
        if (!line.starts_with("programs:")) continue;
        std::string value(line.substr(9));
        // A line that ends in a backslash goes on on the next one.
        while (!value.empty() && value.back() == '\\' && start < text.size()) {
            value.pop_back();
            end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            value += ' ';
            value += text.substr(start, end - start);
            start = end + 1;
        }
        return value;
    }
    return std::nullopt;
}

// Words of the list: blanks and the "\n" that ends each entry separate
// them; quoted display names are skipped.
std::vector<std::string> words(const std::string& value) {
    std::vector<std::string> result;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) result.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            flush();
            const auto close = value.find('"', i + 1);
            if (close == std::string::npos) break;
            i = close;
        } else if (c == '\\') {
            flush();
            if (i + 1 < value.size() && value[i + 1] == 'n') ++i;
        } else if (isBlank(c) || c == '\n') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return result;
}

std::optional<fs::path> expand(const std::string& word, const fs::path& home) {
    for (std::string_view prefix : {"~/", "$HOME/", "${HOME}/"})
        if (word.starts_with(prefix)) return (home / word.substr(prefix.size())).lexically_normal();
    if (word.starts_with("/")) return fs::path(word).lexically_normal();
    return std::nullopt;
}

} // namespace

std::optional<fs::path> settingsFile() {
    auto home = platform::homeFolder();
    if (!home) return std::nullopt;
    return *home / ".xscreensaver";
}

std::vector<fs::path> programPaths(std::string_view text, const fs::path& home, std::string_view searchPath) {
    std::vector<fs::path> paths;
    const auto value = programsValue(text);
    if (!value) return paths;
    for (const auto& word : words(*value)) {
        if (word.find('/') != std::string::npos) {
            if (auto path = expand(word, home)) paths.push_back(std::move(*path));
            continue;
        }
        std::size_t start = 0;
        while (start <= searchPath.size()) {
            auto end = searchPath.find(':', start);
            if (end == std::string_view::npos) end = searchPath.size();
            const auto folder = searchPath.substr(start, end - start);
            start = end + 1;
            if (folder.empty() || folder.front() != '/') continue;
            std::error_code ec;
            const auto candidate = fs::path(folder) / word;
            if (fs::is_regular_file(candidate, ec)) {
                paths.push_back(candidate.lexically_normal());
                break;
            }
        }
    }
    return paths;
}

std::vector<fs::path> userProgramPaths(const std::optional<fs::path>& file) {
    if (!file) return {};
    const auto text = platform::readFile(*file, platform::settingsFileMaxBytes);
    const auto home = platform::homeFolder();
    if (!text || !home) return {};
    const char* searchPath = std::getenv("PATH");
    return programPaths(*text, *home, searchPath != nullptr ? searchPath : "");
}

} // namespace platform::saver::xscreensaver
