#include "Bundle/WholeFileWork.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;  // threads inside whole-file work
    bool ending = false;
};

// Never destroyed: a stop that comes while main returns still waits on it
// after exit has run the destructors.
State& state() {
    static auto& s = *new State;
    return s;
}

thread_local int depth = 0;  // this thread's nesting

} // namespace

WholeFileWork::WholeFileWork() {
    if (depth++ > 0) return;
    State& s = state();
    std::unique_lock lock(s.mutex);
    // The process ends while this waits: the work never begins.
    s.changed.wait(lock, [&] { return !s.ending; });
    ++s.running;
}

WholeFileWork::~WholeFileWork() {
    if (--depth > 0) return;
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        --s.running;
    }
    s.changed.notify_all();
}

void endProcess(int status) {
    {
        State& s = state();
        std::unique_lock lock(s.mutex);
        s.ending = true;
        // Work this thread itself is inside cannot be waited for.
        const int own = depth > 0 ? 1 : 0;
        s.changed.wait_for(lock, fileWorkAllowance, [&] { return s.running <= own; });
    }
    std::_Exit(status);
}

} // namespace platform
