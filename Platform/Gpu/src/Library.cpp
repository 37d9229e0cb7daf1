/*
 * Splits one shader source text into named GLSL functions by its //! tag lines. A //! library line
 * starts a unit whose following untagged lines are shared by its functions, and a //! vertex,
 * fragment or compute line with a name starts a function that collects lines up to the next tag.
 * Each function's source is a #version line, the unit's shared text and its own body, with #line
 * directives so compiler messages count lines of the whole input. Names must be unique across all
 * units.
 */
#include "Gpu/Library.hpp"

#include "Gpu/Error.hpp"

#include <sstream>

namespace platform::gpu {

namespace {

// The text a unit's functions share, with #line directives so the driver's
// messages point at lines of the whole source.
struct Unit {
    std::string shared = "#line 1\n";
};

// Strips spaces, tabs and carriage returns from both ends; an all-blank line gives an empty
// string.
std::string trim(std::string_view text) {
    std::size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    std::size_t b = text.find_last_not_of(" \t\r");
    return std::string(text.substr(a, b - a + 1));
}

} // namespace

std::shared_ptr<Library> Library::make(const std::shared_ptr<Device>& device, std::string_view source) {
    std::shared_ptr<Library> library(new Library());
    Unit unit;
    // Text before the first unit is shared by every unit.
    std::string prelude;
    bool seenUnit = false;
    bool inShared = true;
    Function* current = nullptr;
    int lineNumber = 0;
    std::size_t position = 0;
    // Runs one step past the last newline, so text without a trailing newline, or an empty source,
    // still yields its last line.
    while (position <= source.size()) {
        std::size_t end = source.find('\n', position);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(position, end - position);
        ++lineNumber;
        position = end + 1;
        if (line.rfind("//!", 0) == 0) {
            std::istringstream tag{std::string(line.substr(3))};
            std::string kind, name;
            tag >> kind >> name;
            if (kind == "library") {
                if (!seenUnit && library->functions_.empty() && unit.shared != Unit{}.shared) prelude = unit.shared;
                seenUnit = true;
                // #line sets the number of the next line, so the unit's first line reports as
                // lineNumber + 1.
                unit = Unit{prelude + "#line " + std::to_string(lineNumber + 1) + "\n"};
                inShared = true;
                current = nullptr;
                continue;
            }
            FunctionStage stage;
            if (kind == "vertex") {
                stage = FunctionStage::vertex;
            } else if (kind == "fragment") {
                stage = FunctionStage::fragment;
            } else if (kind == "compute") {
                stage = FunctionStage::compute;
            } else {
                throw Error(Error::Code::compileFailed,
                            "line " + std::to_string(lineNumber) + ": unknown shader tag \"" + trim(line) + "\"");
            }
            // An empty name is rejected, and so is a repeated one, even across units, since all
            // functions share one map.
            if (name.empty() || library->functions_.count(name) != 0) {
                throw Error(Error::Code::compileFailed,
                            "line " + std::to_string(lineNumber) + ": missing or repeated function name");
            }
            inShared = false;
            Function function{name, stage, {}};
            function.source = "#version 450 core\n" + unit.shared + "#line " + std::to_string(lineNumber + 1) + "\n";
            current = &library->functions_.emplace(name, std::move(function)).first->second;
            continue;
        }
        // Lines after a library tag but before its first function tag are shared; once a function
        // starts, untagged lines go to it until the next tag.
        if (inShared) {
            unit.shared.append(line).append("\n");
        } else if (current != nullptr) {
            current->source.append(line).append("\n");
        }
        if (end == source.size()) break;
    }
    if (library->functions_.empty()) {
        throw Error(Error::Code::compileFailed, "no shader functions in the library source");
    }
    return library;
}

// An unknown name gives std::nullopt rather than throwing.
std::optional<Function> Library::makeFunction(std::string_view name) const {
    auto it = functions_.find(name);
    if (it == functions_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    for (const auto& [name, function] : functions_) names.push_back(name);
    return names;
}

} // namespace platform::gpu
