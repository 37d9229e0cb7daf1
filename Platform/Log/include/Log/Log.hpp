#pragma once

#include <cstdarg>

// The system log (syslog, identity "zelto") and plain standard-output lines.
namespace platform::log {

// One printf-style line to the system log.
void system(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vsystem(const char* format, va_list args);

// One printf-style line to standard output (a newline is added).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform::log
