#pragma once

#include <chrono>

namespace platform {

// File work that the end of the process must never cut in two: a file
// written beside its name and renamed over it, a file moved aside with its
// companions. While an instance lives, endProcess waits for it. Instances
// nest on one thread. Once the process is ending, a new instance waits for
// the end: its work never begins.
class WholeFileWork {
public:
    WholeFileWork();
    ~WholeFileWork();
    WholeFileWork(const WholeFileWork&) = delete;
    WholeFileWork& operator=(const WholeFileWork&) = delete;
};

// How long endProcess waits for file work under way: a file system that
// hangs does not keep the process alive.
inline constexpr std::chrono::milliseconds fileWorkAllowance{2000};

// Ends the process with `status`, as _Exit does, once no whole-file work of
// another thread runs (or the allowance is spent); none begins after the
// call. Buffered streams are the caller's to flush: a thread that may meet a
// full pipe must not.
[[noreturn]] void endProcess(int status);

} // namespace platform
