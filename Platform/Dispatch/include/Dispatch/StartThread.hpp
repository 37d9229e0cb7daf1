#pragma once

#include <cstddef>
#include <functional>

namespace platform::dispatch {

// Runs `start`, which starts one thread, and tells whether it did. A thread
// the system refuses (the user's process limit reached, no memory for its
// stack) is no fault of the caller's: it gets false and goes on without it,
// and the log gets one line a run for each `who` and `without`:
// "WHO: no thread could be started (REASON); WITHOUT". Any other exception
// of `start` passes on.
bool startThread(const char* who, const char* without, const std::function<void()>& start);

// How many of `wanted` threads the process can have at once just now, each
// started and then ended again: fewer for a user near their process limit.
std::size_t startableThreads(std::size_t wanted);

} // namespace platform::dispatch
