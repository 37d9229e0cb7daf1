/*
 * Writes "who: what" to standard error, with fallbacks for null pointers, flushes it, then aborts.
 */
#include "Log/Precondition.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {

void preconditionFailure(const char* who, const char* what) {
    std::fprintf(stderr, "%s: %s\n", who != nullptr ? who : "precondition", what != nullptr ? what : "failed");
    std::fflush(stderr);
    std::abort();
}

} // namespace platform
