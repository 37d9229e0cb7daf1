#pragma once

#include <chrono>

// SIGTERM and SIGINT, the two ways a screen saver is told to end, from the
// program's first instant to its last; and SIGPIPE, which must never end it.
namespace platform::saver::signals {

// How long a run loop that serves stop signals has to end the run itself
// before the process ends anyway (with status 0): a stop is answered within a
// second whatever the main thread is doing.
inline constexpr std::chrono::milliseconds stopGrace{900};

// Call first in main(), before any other thread exists (later calls do
// nothing): SIGTERM and SIGINT are blocked in every thread and waited for by
// a thread of their own; SIGPIPE is ignored, so that output to a reader that
// went away fails as a write instead of ending the process. Until a loop
// serves them (serve()), a stop signal ends the process at once with status 0
// (file work under way ends whole first, platform::endProcess): nothing was
// started that needs to be stopped. Where their thread cannot be started, a
// handler makes stopDescriptor() readable instead, served or not: the loop
// that watches it ends the run at its next round, without a grace.
void takeOver();

// A descriptor that becomes readable when a stop signal came; -1 before takeOver().
int stopDescriptor();

// While served, a stop signal makes stopDescriptor() readable and leaves the
// loop that watches it stopGrace to end the run; unserved again, it ends the
// process at once.
void serve(bool served);

} // namespace platform::saver::signals
