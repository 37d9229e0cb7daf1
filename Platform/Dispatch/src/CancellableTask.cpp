/*
 * Builds one-shot sleeps from the queue's repeating timers: sleep stores the continuation and a
 * timer whose firing calls wake. Either wake or cancel takes the continuation out of sleeper_, so
 * it runs at most once.
 */
#include "Dispatch/CancellableTask.hpp"

#include <utility>

namespace platform::dispatch {

std::shared_ptr<CancellableTask> CancellableTask::make(MainQueue* queue) {
    // The constructor is private, so make_shared cannot reach it; shared ownership is what
    // shared_from_this in post and weak_from_this in sleep need.
    return std::shared_ptr<CancellableTask>(new CancellableTask(queue ? *queue : MainQueue::main()));
}

void CancellableTask::cancel() {
    requireMainThread("CancellableTask");
    stop_.request_stop();
    if (sleeper_) {
        timer_.invalidate();
        post(std::exchange(sleeper_, nullptr));
    }
}

void CancellableTask::post(Step step) {
    if (!step) return;
    queue_.post([self = shared_from_this(), step = std::move(step)] { step(); });
}

void CancellableTask::sleep(double seconds, Step then) {
    requireMainThread("CancellableTask");
    timer_.invalidate();
    sleeper_ = then ? std::move(then) : Step([] {});
    if (isCancelled()) {
        post(std::exchange(sleeper_, nullptr));
        return;
    }
    // The timer holds the task weakly: a task nobody keeps ends with its sleep.
    timer_ = queue_.scheduleRepeating(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->wake();
    });
}

void CancellableTask::wake() {
    // Stops the repeating timer after its first firing, so a sleep fires once.
    timer_.invalidate();
    if (Step then = std::exchange(sleeper_, nullptr)) then();
}

} // namespace platform::dispatch
