#pragma once

// A broken precondition is a caller's bug, not a failure to recover from:
// the check writes one line to standard error and aborts, in every build.
namespace platform {

[[noreturn]] void preconditionFailure(const char* who, const char* what);

inline void precondition(bool holds, const char* who, const char* what) {
    if (!holds) preconditionFailure(who, what);
}

} // namespace platform
