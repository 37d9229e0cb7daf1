#pragma once

#include "Dispatch/MainQueue.hpp"

#include <functional>
#include <memory>
#include <stop_token>

// A main-thread task made of steps that run on a run queue: each step checks
// isCancelled() at its own cancellation points; sleeps run on the queue's
// monotonic clock and end early when the task is cancelled. Work handed to
// other threads can watch stopToken().
namespace platform::dispatch {

class CancellableTask : public std::enable_shared_from_this<CancellableTask> {
public:
    using Step = std::function<void()>;

    // A task on `queue` (the process's main queue when null).
    static std::shared_ptr<CancellableTask> make(MainQueue* queue = nullptr);

    CancellableTask(const CancellableTask&) = delete;
    CancellableTask& operator=(const CancellableTask&) = delete;

    // Main thread. Marks the task cancelled and ends a sleep under way: its
    // continuation runs on the next drain (and finds the task cancelled).
    void cancel();
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    // Runs `step` on the next drain of the queue; the task keeps itself alive
    // until then.
    void post(Step step);

    // Main thread. Runs `then` once `seconds` of the queue's clock have
    // passed, or on the next drain after a cancel. One sleep at a time: a new
    // sleep replaces the one under way (whose continuation is dropped). The
    // task keeps `then` until it runs: `then` should hold the task weakly.
    void sleep(double seconds, Step then);
    bool isSleeping() const { return static_cast<bool>(sleeper_); }

private:
    explicit CancellableTask(MainQueue& queue) : queue_(queue) {}
    void wake();

    MainQueue& queue_;
    std::stop_source stop_;
    Timer timer_;
    Step sleeper_;
};

} // namespace platform::dispatch
