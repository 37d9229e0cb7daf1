#include "Saver/XScreenSaverPrograms.hpp"

#include "Bundle/ReadFile.hpp"
#include "Bundle/UserFolders.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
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
        if (line.ends_with('\r')) line.remove_suffix(1);  // a file written with CR LF line ends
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
            auto next = text.substr(start, end - start);
            if (next.ends_with('\r')) next.remove_suffix(1);
            value += next;
            start = end + 1;
        }
        return value;
    }
    return std::nullopt;
}

// The value as the daemon takes it from its resource file: "\n" is a line
// break, "\\" a backslash, "\ooo" an octal byte; any other backslash is left
// for the shell.
std::string resourceText(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const char next = value[i + 1];
        if (next == 'n') {
            text += '\n';
            ++i;
        } else if (next == '\\') {
            text += '\\';
            ++i;
        } else if (i + 3 < value.size() && next >= '0' && next <= '7' && value[i + 2] >= '0' && value[i + 2] <= '7' &&
                   value[i + 3] >= '0' && value[i + 3] <= '7') {
            text += static_cast<char>((next - '0') * 64 + (value[i + 2] - '0') * 8 + (value[i + 3] - '0'));
            i += 3;
        } else {
            text += c;
        }
    }
    return text;
}

// What the shell makes of one command line: its words, with quotes ('...'
// and "..."), backslash escapes, a leading "~" and $HOME or ${HOME} expanded
// as sh does. A quote left open ends the line (the shell would refuse it):
// the words before it stand.
std::vector<std::string> shellWords(std::string_view line, const fs::path& home) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    const auto finish = [&] {
        if (inWord) words.push_back(std::move(word));
        word.clear();
        inWord = false;
    };
    // $HOME or ${HOME} at `i` (the "$"): its length, 0 when it is something else.
    const auto homeAt = [&](std::size_t i) -> std::size_t {
        const auto rest = line.substr(i);
        if (rest.starts_with("${HOME}")) return 7;
        if (rest.starts_with("$HOME") && (rest.size() == 5 || !(std::isalnum(static_cast<unsigned char>(rest[5])) || rest[5] == '_')))
            return 5;
        return 0;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The shell's operators end a word too ("prog>/dev/null", "(prog)").
        if (isBlank(c) || std::strchr(";&|<>()", c) != nullptr) {
            finish();
        } else if (c == '\\') {
            inWord = true;
            if (i + 1 < line.size()) word += line[++i];
        } else if (c == '\'') {
            const auto close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return words;
            inWord = true;
            word += line.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            inWord = true;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() && std::strchr("$`\"\\", line[j + 1]) != nullptr) {
                    word += line[++j];
                } else if (line[j] == '$' && homeAt(j) > 0) {
                    word += home.string();
                    j += homeAt(j) - 1;
                } else {
                    word += line[j];
                }
            }
            if (j >= line.size()) return words;
            i = j;
        } else if (c == '$' && homeAt(i) > 0) {
            inWord = true;
            word += home.string();
            i += homeAt(i) - 1;
        } else if (c == '~' && !inWord && (i + 1 == line.size() || line[i + 1] == '/')) {
            inWord = true;
            word += home.string();
        } else {
            inWord = true;
            word += c;
        }
    }
    finish();
    return words;
}

// One entry of the list as the daemon reads it: "-" when disabled, a visual
// ("GL:"), a display name in double quotes, then a command in sh syntax.
std::string_view commandOf(std::string_view entry) {
    const auto skipBlanks = [&] {
        while (!entry.empty() && isBlank(entry.front())) entry.remove_prefix(1);
    };
    skipBlanks();
    if (entry.starts_with("-")) entry.remove_prefix(1);
    skipBlanks();
    std::size_t visual = 0;
    while (visual < entry.size() &&
           (std::isalnum(static_cast<unsigned char>(entry[visual])) || entry[visual] == '-' || entry[visual] == '_'))
        ++visual;
    if (visual > 0 && visual < entry.size() && entry[visual] == ':') entry.remove_prefix(visual + 1);
    skipBlanks();
    if (entry.starts_with("\"")) {
        const auto close = entry.find('"', 1);
        entry.remove_prefix(close == std::string_view::npos ? entry.size() : close + 1);
    }
    return entry;
}



// The file a bare command name starts: the first of the ":"-separated
// absolute folders that holds it.
std::optional<fs::path> onSearchPath(const std::string& name, std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        const auto folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::error_code ec;
        const auto candidate = fs::path(folder) / name;
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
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
    const std::string list = resourceText(*value);
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        const std::string_view entry = std::string_view(list).substr(start, end - start);
        start = end + 1;
        // Every word of the command that names a file counts, arguments too:
        // a program may be started through another ("nice", "env").
        for (const auto& word : shellWords(commandOf(entry), home)) {
            if (word.find('/') != std::string::npos) {
                if (word.starts_with("/")) paths.push_back(fs::path(word).lexically_normal());
                continue;
            }
            if (const auto found = onSearchPath(word, searchPath)) paths.push_back(*found);
        }
    }
    return paths;
}

std::optional<std::vector<fs::path>> userProgramPaths(const std::optional<fs::path>& file, std::string* why) {
    if (!file) return std::vector<fs::path>{};
    platform::ReadFileError error = platform::ReadFileError::missing;
    const auto text = platform::readFile(*file, platform::settingsFileMaxBytes, &error);
    if (!text) {
        if (error == platform::ReadFileError::missing) return std::vector<fs::path>{};
        if (why != nullptr) *why = platform::describe(error);
        return std::nullopt;
    }
    const auto home = platform::homeFolder();
    if (!home) return std::vector<fs::path>{};
    const char* searchPath = std::getenv("PATH");
    return programPaths(*text, *home, searchPath != nullptr ? searchPath : "");
}

} // namespace platform::saver::xscreensaver
