#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A main-thread run queue driven by the host loop: other threads post closures
// to it, the loop drains it on the main thread, and repeating timers fire from
// the same drain so that everything they touch stays on one thread.
namespace platform::dispatch {

// Records the calling thread as the main thread. The thread that ran the
// program's static initialisers counts as the main thread until this is called.
void markMainThread();
bool isMainThread();
// Aborts with a line on standard error naming `who` when called off the main thread.
void requireMainThread(const char* who);

class MainQueue;

// Handle of a repeating timer. Destroying or invalidating it stops the timer;
// a firing that is under way finishes.
class Timer {
public:
    Timer() = default;
    ~Timer() { invalidate(); }
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;

private:
    friend class MainQueue;
    struct State;
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class MainQueue {
public:
    using Task = std::function<void()>;
    // Monotonic seconds; the origin is arbitrary.
    using TimeSource = std::function<double()>;

    // The process's queue, which the host loop drives.
    static MainQueue& main();

    // A queue of its own (tests), timed by `now` (steady clock when empty).
    explicit MainQueue(TimeSource now = {});
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread. The closure runs on the next drain, in posting order.
    void post(Task task);

    // Main thread. Runs the closures posted before the call (closures they post
    // wait for the next drain), then fires each due timer once. Returns the
    // number of closures and firings run. A closure that throws passes the
    // exception on; the closures after it stay queued.
    size_t runPending();

    // Any thread. A timer that fires every `intervalSeconds` of the time
    // source, first one interval from now. Firings missed while the loop was
    // away are dropped, not caught up.
    [[nodiscard]] Timer scheduleRepeating(double intervalSeconds, Task task);

    // Blocks until a closure is posted, a timer is due or `maxWait` has passed;
    // a timer scheduled from another thread during the wait counts from then on.
    // Returns true when there is work to drain.
    bool waitForWork(std::chrono::duration<double> maxWait);

    // Replaces the time source (tests); an empty function restores the steady clock.
    // The source is called with the queue's lock held: it must not call back into the queue.
    void setTimeSource(TimeSource now);
    double now() const;

    size_t pendingCount() const;
    size_t activeTimerCount() const;

private:
    double nowLocked() const;
    bool hasWorkLocked(double now) const;
    void pruneTimersLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::vector<std::shared_ptr<Timer::State>> timers_;
    // Bumped by each scheduleRepeating, so a waiter notices timers it has not seen.
    std::uint64_t timersScheduled_ = 0;
    TimeSource now_;
};

} // namespace platform::dispatch
