#include "Bundle/WholeFileWork.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex mutex;
std::condition_variable changed;
int running = 0;  // threads inside whole-file work
bool ending = false;
thread_local int depth = 0;  // this thread's nesting

} // namespace

WholeFileWork::WholeFileWork() {
    if (depth++ > 0) return;
    std::unique_lock lock(mutex);
    // The process ends while this waits: the work never begins.
    changed.wait(lock, [] { return !ending; });
    ++running;
}

WholeFileWork::~WholeFileWork() {
    if (--depth > 0) return;
    {
        std::lock_guard lock(mutex);
        --running;
    }
    changed.notify_all();
}

void endProcess(int status) {
    {
        std::unique_lock lock(mutex);
        ending = true;
        // Work this thread itself is inside cannot be waited for.
        const int own = depth > 0 ? 1 : 0;
        changed.wait_for(lock, fileWorkAllowance, [own] { return running <= own; });
    }
    std::_Exit(status);
}

} // namespace platform
