/*
 * A single-threaded poll loop for the main thread that joins watched descriptors, repeating timers
 * and work posted to a dispatch::MainQueue. Each runOnce polls an eventfd and the watched
 * descriptors for at most the nearest timer or the caller's limit, then runs ready handlers, fires
 * due timers and drains the queue. A helper thread, started by the first runOnce, waits for posted
 * work and writes the eventfd to end the poll, then waits for the next drain before it looks
 * again. If the helper cannot start, runOnce polls every 10 ms instead. The constructor makes the
 * new loop current, and the destructor restores the previous one.
 */
#include "Saver/RunLoop.hpp"

#include "Dispatch/StartThread.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::saver {

namespace {
RunLoop* currentLoop = nullptr;
// How long posted work may wait when no helper thread wakes the loop for it.
constexpr double unwokenPollInterval = 0.010;
}

// Shared between the Timer handle and the loop's list: once valid is cleared, the loop drops the
// timer at its next nextTimerDelay.
struct RunLoop::Timer::State {
    double interval = 0;
    double nextFire = 0;
    std::function<void()> fire;
    bool valid = true;
};

// Assigning over a live timer cancels it first.
RunLoop::Timer& RunLoop::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        invalidate();
        state_ = std::move(other.state_);
    }
    return *this;
}

void RunLoop::Timer::invalidate() {
    if (state_) state_->valid = false;
    state_.reset();
}

bool RunLoop::Timer::isValid() const { return state_ && state_->valid; }

RunLoop::RunLoop(dispatch::MainQueue& queue) : queue_(queue) {
    dispatch::requireMainThread("RunLoop");
    previous_ = currentLoop;
    currentLoop = this;
    // If eventfd fails, wakeFd_ is negative and startWaker never starts the helper.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RunLoop::~RunLoop() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    drained_.notify_all();
    if (waker_.joinable()) {
        // The helper may sit in the queue's wait: wake it with an empty post.
        queue_.post([] {});
        waker_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // The previous loop is restored only while this one is still current.
    if (currentLoop == this) currentLoop = previous_;
}

RunLoop* RunLoop::current() { return currentLoop; }

double RunLoop::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RunLoop::Timer RunLoop::addTimer(double interval, std::function<void()> fire) {
    auto state = std::make_shared<Timer::State>();
    // Non-finite and non-positive intervals become 1 ms.
    state->interval = std::isfinite(interval) && interval > 0 ? interval : 1e-3;
    state->fire = fire ? std::move(fire) : [] {};
    state->nextFire = now() + state->interval;
    timers_.push_back(state);
    return Timer(std::move(state));
}

void RunLoop::watch(int fd, std::function<void()> onReadable) {
    // There is one watch per descriptor, so watching a descriptor again replaces its handler.
    unwatch(fd);
    watches_.push_back({fd, std::make_shared<std::function<void()>>(std::move(onReadable))});
}

void RunLoop::unwatch(int fd) {
    std::erase_if(watches_, [fd](const Watch& w) { return w.fd == fd; });
}

void RunLoop::startWaker() {
    if (waker_.joinable() || wakerRefused_ || wakeFd_ < 0) return;
    // A refusal is remembered, so later runOnce calls do not try again.
    wakerRefused_ = !dispatch::startThread("zelto-saver", "posted work is looked for every 10 ms",
                                           [this] { waker_ = std::thread([this] { wake(); }); });
}

void RunLoop::wake() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::lock_guard lock(wakeMutex_);
            if (quit_) return;
            seen = drainCount_;
        }
        // The 250 ms limit lets the helper notice quit_.
        if (!queue_.waitForWork(std::chrono::milliseconds(250))) continue;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
        std::unique_lock lock(wakeMutex_);
        // Waits for a drain after the one it saw, so work still sitting in the queue does not make
        // the helper write again and again.
        drained_.wait(lock, [&] { return quit_ || drainCount_ != seen; });
    }
}

double RunLoop::nextTimerDelay(double t) {
    std::erase_if(timers_, [](const auto& s) { return !s->valid; });
    double delay = 1e9;
    for (const auto& timer : timers_) delay = std::min(delay, std::max(0.0, timer->nextFire - t));
    return delay;
}

void RunLoop::fireTimers() {
    const double t = now();
    std::vector<std::shared_ptr<Timer::State>> due;
    for (auto& timer : timers_) {
        if (!timer->valid || timer->nextFire > t) continue;
        due.push_back(timer);
        const double behind = t - timer->nextFire;
        // Missed fires are skipped. With nextFire 1.0, interval 0.25 and t 1.6, behind is 0.6,
        // floor(2.4)+1 gives 3, nextFire becomes 1.75, and the timer fires once.
        timer->nextFire += (std::floor(behind / timer->interval) + 1.0) * timer->interval;
    }
    // Timers fire only after all are rescheduled and from a copy, so a callback may add or cancel
    // timers; one cancelled meanwhile does not fire.
    for (auto& timer : due)
        if (timer->valid) timer->fire();
}

void RunLoop::runOnce(double maxWait) {
    dispatch::requireMainThread("RunLoop");
    startWaker();
    const double t = now();
    // The wait is kept between 0 and 3600 s.
    double wait = std::clamp(std::min(maxWait, nextTimerDelay(t)), 0.0, 3600.0);
    // Without the helper nothing ends the poll when work is posted: work
    // already there is run now, work still to come is looked for often.
    if (!waker_.joinable())
        wait = queue_.waitForWork(std::chrono::seconds(0)) ? 0.0 : std::min(wait, unwokenPollInterval);

    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    for (const auto& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    // Rounding up makes 0.4 ms wait 1 ms rather than 0, so the poll does not return before a timer
    // is due.
    const int timeout = static_cast<int>(std::ceil(wait * 1000.0));
    const int ready = ::poll(fds.data(), fds.size(), timeout);

    if (ready > 0) {
        // Reading resets the eventfd counter, so the next poll does not return at once.
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] auto got = ::read(wakeFd_, &value, sizeof value);
        }
        // Handlers may change the watch list: run them from a copy.
        std::vector<Watch> watches = watches_;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const auto& handler = watches[i - 1].handler;
            if (handler && *handler) (*handler)();
            // A descriptor that hung up or failed is ready at every poll from
            // now on: heard once, then dropped, unless its handler watched it anew.
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))
                std::erase_if(watches_, [&](const Watch& w) { return w.handler == handler; });
        }
    }
    fireTimers();
    // The queue is drained after handlers and timers; counting the drain then lets the helper
    // watch for work again.
    queue_.runPending();
    {
        std::lock_guard lock(wakeMutex_);
        ++drainCount_;
    }
    drained_.notify_all();
}

// A negative deadline means none; the loop ends when stop sets stopped_ or the deadline passes.
void RunLoop::run(double deadline) {
    stopped_ = false;
    while (!stopped_) {
        double wait = 0.5;
        if (deadline >= 0) {
            const double left = deadline - now();
            if (left <= 0) break;
            wait = std::min(wait, left);
        }
        runOnce(wait);
    }
}

} // namespace platform::saver
