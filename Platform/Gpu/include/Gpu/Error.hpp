#pragma once

#include <stdexcept>
#include <string>

namespace platform::gpu {

// A shader library or pipeline state that does not build. The text carries
// the detail (for compile and link failures, the driver's info log). Objects
// that merely cannot be allocated (buffers, textures, samplers, depth states)
// come back null instead, and a caller's bug aborts.
class Error : public std::runtime_error {
public:
    enum class Code { functionNotFound, compileFailed, linkFailed };

    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace platform::gpu
