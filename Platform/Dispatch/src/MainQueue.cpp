/*
 * Implements the run queue and its timers under one mutex. post and scheduleRepeating append under
 * the lock and notify the condition variable. runPending swaps the closures out and runs them
 * unlocked, then collects due timers under the lock and fires them unlocked. waitForWork sleeps
 * until a closure arrives or the nearest timer is due. A Timer handle shares a State with the
 * queue: invalidating clears its atomic flag, and the queue drops flagged states at its next
 * prune, so a handle may outlive its queue.
 */
#include "Dispatch/MainQueue.hpp"
#include "Log/Precondition.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace platform::dispatch {
namespace {

std::mutex& mainThreadMutex() {
    static std::mutex m;
    return m;
}

std::thread::id& mainThreadId() {
    // Set on first use to the calling thread; markMainThread overwrites it later.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Static initialisers run on the thread that enters main().
[[maybe_unused]] const bool mainThreadNoted = [] {
    std::lock_guard lock(mainThreadMutex());
    (void)mainThreadId();
    return true;
}();

double steadySeconds() {
    using namespace std::chrono;
    // Seconds since the steady clock's epoch as a double: the time source of any queue given no
    // function of its own.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void markMainThread() {
    std::lock_guard lock(mainThreadMutex());
    mainThreadId() = std::this_thread::get_id();
}

bool isMainThread() {
    std::lock_guard lock(mainThreadMutex());
    return mainThreadId() == std::this_thread::get_id();
}

void requireMainThread(const char* who) {
    // A null who is replaced by the function's own name, so the failure line always names someone.
    platform::precondition(isMainThread(), who ? who : "requireMainThread", "called off the main thread");
}

struct Timer::State {
    double interval = 0;
    double nextFire = 0;  // guarded by the owning queue's mutex
    std::function<void()> task;
    // Atomic because the handle clears it without the queue's lock, while the drain and the waiter
    // read it.
    std::atomic<bool> valid{true};
};

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Stops the timer this handle held before taking over the other's.
        invalidate();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::invalidate() {
    // Clearing the flag stops firings; the state itself stays in the queue's list until the next
    // prune.
    if (state_) state_->valid.store(false);
    state_.reset();
}

bool Timer::isValid() const { return state_ && state_->valid.load(); }

MainQueue& MainQueue::main() {
    static MainQueue queue;
    return queue;
}

MainQueue::MainQueue(TimeSource now) : now_(std::move(now)) {}

MainQueue::~MainQueue() = default;

void MainQueue::post(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

size_t MainQueue::runPending() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock takes only the closures posted before this call; those they post
        // land in the emptied tasks_ and wait for the next drain.
        batch.swap(tasks_);
    }
    size_t ran = 0;
    try {
        for (; ran < batch.size(); ++ran) batch[ran]();
    } catch (...) {
        // The closures after the one that threw keep their place for the next drain.
        std::lock_guard lock(mutex_);
        // Example: with three closures where the second throws, ran is 1 and batch[2] goes back in
        // front of anything batch[0] posted meanwhile.
        tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(ran) + 1),
                      std::make_move_iterator(batch.end()));
        throw;
    }
    batch.clear();

    std::vector<std::shared_ptr<Timer::State>> due;
    {
        std::lock_guard lock(mutex_);
        // Pruning first keeps invalidated timers out of due.
        pruneTimersLocked();
        const double t = nowLocked();
        for (auto& timer : timers_) {
            if (timer->nextFire > t) continue;
            due.push_back(timer);
            // Next firing on the interval grid, skipping the ones missed.
            const double behind = t - timer->nextFire;
            // Example: interval 0.5, nextFire 101.5, t 111.25: behind is 9.75, floor(19.5) + 1 =
            // 20, so nextFire becomes 111.5, the first grid point after t. At behind 0 it moves
            // one interval.
            timer->nextFire += (std::floor(behind / timer->interval) + 1.0) * timer->interval;
        }
    }
    for (auto& timer : due) {
        // An earlier firing of this drain may have stopped this timer.
        if (!timer->valid.load()) continue;
        // Runs without the lock, so the task may post, schedule or invalidate timers on this
        // queue.
        timer->task();
        ++ran;
    }
    return ran;
}

Timer MainQueue::scheduleRepeating(double intervalSeconds, Task task) {
    auto state = std::make_shared<Timer::State>();
    // A non-positive or unusable interval fires on every drain, never faster.
    state->interval = std::isfinite(intervalSeconds) && intervalSeconds > 0 ? intervalSeconds : 1e-9;
    state->task = std::move(task);
    // An empty task becomes a no-op, so the drain can call every task unconditionally.
    if (!state->task) state->task = [] {};
    {
        std::lock_guard lock(mutex_);
        pruneTimersLocked();
        state->nextFire = nowLocked() + state->interval;
        timers_.push_back(state);
        ++timersScheduled_;
    }
    // Wakes a waitForWork so that it recomputes its deadline with this timer.
    wake_.notify_all();
    return Timer(std::move(state));
}

bool MainQueue::waitForWork(std::chrono::duration<double> maxWait) {
    using Clock = std::chrono::steady_clock;
    // Bounded so that the deadline below stays representable.
    const double limit = std::min(std::max(0.0, maxWait.count()), 365.0 * 24 * 3600);
    // The deadline is on the real steady clock, while due times are on the queue's time source;
    // the loop bridges them by adding differences to the current steady reading.
    const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    std::unique_lock lock(mutex_);
    for (;;) {
        const double start = nowLocked();
        if (hasWorkLocked(start)) return true;
        const auto wallNow = Clock::now();
        auto until = giveUp;
        for (const auto& timer : timers_) {
            if (!timer->valid.load()) continue;
            // Example: source reads 100.0 and nextFire is 100.25, so the wait ends 0.25 s of
            // steady-clock time from now unless giveUp is sooner.
            const double untilDue = std::max(0.0, timer->nextFire - start);
            if (untilDue < std::chrono::duration<double>(until - wallNow).count())
                until = wallNow + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(untilDue));
        }
        // A timer scheduled meanwhile may be due before `until`: it wakes the wait and the deadline is recomputed.
        const auto scheduled = timersScheduled_;
        // Only a new closure or a newly scheduled timer ends the wait early; spurious wakes and
        // invalidations go back to sleep.
        const bool woken = wake_.wait_until(lock, until, [&] { return !tasks_.empty() || timersScheduled_ != scheduled; });
        // Timed out: either the nearest timer is now due or maxWait passed, and this check tells
        // which.
        if (!woken) return hasWorkLocked(nowLocked());
        // Otherwise a timer was scheduled: loop to recompute the deadline with it.
        if (!tasks_.empty()) return true;
    }
}

void MainQueue::setTimeSource(TimeSource now) {
    std::lock_guard lock(mutex_);
    // Under the lock, so no drain or waiter calls a source while it is being replaced.
    now_ = std::move(now);
}

double MainQueue::now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

double MainQueue::nowLocked() const { return now_ ? now_() : steadySeconds(); }

size_t MainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

size_t MainQueue::activeTimerCount() const {
    std::lock_guard lock(mutex_);
    // Counts only set flags, so invalidated timers not yet pruned are left out.
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->valid.load(); }));
}

bool MainQueue::hasWorkLocked(double t) const {
    if (!tasks_.empty()) return true;
    // Invalid timers are skipped because they may stay in timers_ until the next prune.
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const auto& timer) { return timer->valid.load() && timer->nextFire <= t; });
}

void MainQueue::pruneTimersLocked() {
    std::erase_if(timers_, [](const auto& t) { return !t->valid.load(); });
}

} // namespace platform::dispatch
