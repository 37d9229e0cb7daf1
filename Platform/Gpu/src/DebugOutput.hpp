#pragma once

// GL debug output in debug and sanitizer builds: driver messages about
// errors and undefined behaviour go to the system log, and an error aborts
// the program (so a test that provokes one fails). Release builds leave the
// driver's debug output off.
namespace platform::gpu::debug {

// Installs the message callback on the current context (debug builds only).
void enableOutput();

// While one exists on a thread, GL errors raised there are expected (an
// allocation the driver may refuse, checked with glGetError) and neither
// logged nor fatal.
class ExpectedErrors {
public:
    ExpectedErrors();
    ~ExpectedErrors();
    ExpectedErrors(const ExpectedErrors&) = delete;
    ExpectedErrors& operator=(const ExpectedErrors&) = delete;
};

} // namespace platform::gpu::debug
