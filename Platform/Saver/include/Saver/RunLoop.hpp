#pragma once

#include "Dispatch/MainQueue.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::saver {

// The host's one loop on the main thread: it waits in poll(2) on the
// descriptors it watches (the X connection, signals), fires its timers (the
// views' animation ticks) on time, and drains the main queue whenever
// something was posted to it or one of its timers is due.
class RunLoop {
public:
    explicit RunLoop(dispatch::MainQueue& queue = dispatch::MainQueue::main());
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop that views schedule their animation timers on: the newest
    // one alive; none in tests that drive views by hand.
    static RunLoop* current();

    // Handle of a repeating timer; destroying or invalidating it stops it.
    class Timer {
    public:
        Timer() = default;
        ~Timer() { invalidate(); }
        Timer(Timer&&) noexcept = default;
        Timer& operator=(Timer&& other) noexcept;
        void invalidate();
        bool isValid() const;

    private:
        friend class RunLoop;
        struct State;
        explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Fires every `interval` seconds, first one interval from now. Firings
    // missed while the loop was busy are dropped, not caught up.
    [[nodiscard]] Timer addTimer(double interval, std::function<void()> fire);

    // Runs `onReadable` whenever `fd` has input. When it hangs up or fails
    // (closed by its other end, or closed while watched), `onReadable` runs
    // once more to read what is left and learn of the end, and the descriptor
    // is no longer watched: it would be ready at every round.
    void watch(int fd, std::function<void()> onReadable);
    void unwatch(int fd);

    // One round: waits at most `maxWait` seconds for a descriptor, a timer
    // or posted work, then runs what is due.
    void runOnce(double maxWait);
    // Rounds until stop() or until the steady clock reaches `deadline`
    // (seconds of now()); no deadline when negative.
    void run(double deadline = -1);
    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

    // Monotonic seconds.
    static double now();

private:
    struct Watch {
        int fd;
        std::shared_ptr<std::function<void()>> handler;
    };
    void startWaker();
    void wake();
    double nextTimerDelay(double t);
    void fireTimers();

    dispatch::MainQueue& queue_;
    std::vector<Watch> watches_;
    std::vector<std::shared_ptr<Timer::State>> timers_;
    bool stopped_ = false;
    RunLoop* previous_ = nullptr;

    // A helper thread waits on the main queue and wakes poll() through an
    // eventfd when work was posted; it then waits until the loop drained.
    // Where none can be started the loop polls for posted work instead.
    int wakeFd_ = -1;
    std::mutex wakeMutex_;
    std::condition_variable drained_;
    std::uint64_t drainCount_ = 0;
    bool quit_ = false;
    bool wakerRefused_ = false;
    std::thread waker_;
};

} // namespace platform::saver
