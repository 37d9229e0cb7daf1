#pragma once

// A process's resident memory, as the kernel counts it.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace bench {

// VmRSS of `pid` in MiB; 0 where it cannot be read.
inline double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb; // digits only: no locale involved in reading a long
            return kb / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace bench
