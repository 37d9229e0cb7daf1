#pragma once

#include <stdexcept>
#include <string>

namespace platform::gpu {

// A failure of the graphics layer. The text carries the detail (for shader
// failures, the compiler's or linker's info log).
class Error : public std::runtime_error {
public:
    enum class Code { deviceUnavailable, functionNotFound, compileFailed, linkFailed, resourceCreationFailed };

    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace platform::gpu
