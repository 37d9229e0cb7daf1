#pragma once

#include "TestSupport/NormalUser.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

// For a death-test child only: makes every later thread creation of this
// process fail (the process limit of an unprivileged user set to zero; root
// first gives up its privileges, since the limit does not bind it). Returns
// whether a thread start is now refused.
inline bool refuseNewThreads() {
    if (!dropRoot()) return false;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return false;
    pthread_t thread;
    const int started = ::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (started == 0) {
        ::pthread_join(thread, nullptr);
        return false;
    }
    return true;
}

} // namespace testsupport
