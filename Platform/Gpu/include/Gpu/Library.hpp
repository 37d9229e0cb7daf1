#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu {

class Device;

enum class FunctionStage { vertex, fragment, compute };

// One named shader function: the complete GLSL text of its stage.
struct Function {
    std::string name;
    FunctionStage stage = FunctionStage::vertex;
    std::string source;
};

// Named shader functions parsed from tagged GLSL text.
//
// A line "//! library NAME" opens a unit; the text up to the unit's first
// function is its shared part (blocks, helpers). A line
// "//! vertex NAME", "//! fragment NAME" or "//! compute NAME" opens a
// function, which runs to the next tag. Text before the first library tag
// (and before any function) is a prelude shared by every unit. A function's
// stage source is the version line, the prelude, the unit's shared part and
// the function's own text.
// Compilation happens when a pipeline is made from the function.
class Library {
public:
    // Throws Error (compileFailed) when the text holds no function or a tag
    // names an unknown stage or a function twice.
    static std::shared_ptr<Library> make(const std::shared_ptr<Device>& device, std::string_view source);

    // The function, or absent when the library has none of that name.
    std::optional<Function> makeFunction(std::string_view name) const;
    std::vector<std::string> functionNames() const;

private:
    Library() = default;
    std::map<std::string, Function, std::less<>> functions_;
};

} // namespace platform::gpu
