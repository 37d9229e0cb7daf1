#pragma once

#include "ZeltoCore/Date.hpp"

#include <Dispatch/MainQueue.hpp>
#include <Dispatch/Published.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zelto {

// The one source of simulated time: an instant that runs at `timeWarp` times
// real time, can be paused, moved, and snapped back to real time when it has
// drifted too far. Passive: the simulated instant is computed on demand from
// the real time elapsed since the last update. Main thread only.
class SimulationClock {
public:
    using NowSource = std::function<Date()>;

    // `now` reads real time (the system clock when empty); `queue` drives the
    // timer mode (the process's main queue when null).
    explicit SimulationClock(Date startDate, NowSource now = {}, platform::dispatch::MainQueue* queue = nullptr);
    ~SimulationClock();
    SimulationClock(const SimulationClock&) = delete;
    SimulationClock& operator=(const SimulationClock&) = delete;

    // The simulated instant as of the last update (not advancing by itself).
    Date currentDate() const { return currentDate_.get(); }
    double timeWarp() const { return timeWarp_.get(); }
    bool isPaused() const { return isPaused_.get(); }
    Date lastRealTime() const { return lastRealTime_; }

    // Stores the warp; real time elapsed so far counts at the old rate.
    void setTimeWarp(double warp);
    // Pausing folds the elapsed real time in; resuming restarts the real-time
    // mark, so the simulated instant neither jumps back nor forward.
    void setPaused(bool paused);

    // Observers are told of every assignment, equal values included.
    platform::dispatch::Subscription observeCurrentDate(std::function<void(const Date&)> observer) const;
    platform::dispatch::Subscription observeTimeWarp(std::function<void(const double&)> observer) const;
    platform::dispatch::Subscription observeIsPaused(std::function<void(const bool&)> observer) const;

    // The simulated instant now: currentDate while paused, else currentDate
    // plus the real time since the last update times the warp.
    Date continuousDate() const;
    // continuousDate minus real time; positive when the simulation is ahead.
    double driftFromRealTime() const;

    // Moves the simulated instant; warp and pause stay.
    void seek(Date date);
    // Back to real time at warp 1, running; onAutoReset is not called.
    void resetToNow();
    // Snaps back to real time, keeping the warp, when running and the drift is
    // strictly beyond maxDriftSeconds (0 or less turns the check off).
    void checkDriftAndReset();

    // Timer mode: the published currentDate follows the simulated instant
    // every `intervalSeconds`, driven by the main queue.
    void start(double intervalSeconds);
    void stop();
    bool isRunningTimer() const { return timer_.isValid(); }

    double maxDriftSeconds = 432000;  // five days
    std::function<void()> onAutoReset;

private:
    Date realNow() const;
    void tick();

    NowSource now_;
    platform::dispatch::MainQueue* queue_;
    platform::dispatch::Published<Date> currentDate_;
    platform::dispatch::Published<double> timeWarp_{1.0};
    platform::dispatch::Published<bool> isPaused_{false};
    Date lastRealTime_;
    platform::dispatch::Timer timer_;
};

} // namespace zelto
