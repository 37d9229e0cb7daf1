#include "Log/Log.hpp"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace platform::log {

void vsystem(const char* format, va_list args) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("zelto", LOG_PID, LOG_USER); });
    vsyslog(LOG_NOTICE, format, args);
}

void system(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsystem(format, args);
    va_end(args);
}

void out(const char* format, ...) {
    static std::mutex m;
    std::lock_guard lock(m);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace platform::log
