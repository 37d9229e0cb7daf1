#pragma once

#include <functional>

namespace platform::dispatch {

// Runs `start`, which starts one thread, and tells whether it did. A thread
// the system refuses (the user's process limit reached, no memory for its
// stack) is no fault of the caller's: it gets false and goes on without it,
// and the log gets one line a run for each `who` and `without`:
// "WHO: no thread could be started (REASON); WITHOUT". Any other exception
// of `start` passes on.
bool startThread(const char* who, const char* without, const std::function<void()>& start);

} // namespace platform::dispatch
