/*
 * Keeps a simulated date that runs at timeWarp times real time. It stores the date at the last
 * update and the real time of that update (lastRealTime_). The live value is currentDate plus the
 * real time elapsed since the mark, times the warp, unless paused. Every change of warp, pause
 * state or date first folds the elapsed span in at the old rate and then moves the mark, so a new
 * rate never applies to time already past. A repeating main-queue timer calls tick to publish the
 * advanced date to observers, and continuousDate computes the in-between value without storing it.
 */
#include "ZeltoCore/SimulationClock.hpp"

#include <cmath>

namespace zelto {

SimulationClock::SimulationClock(Date startDate, NowSource now, platform::dispatch::MainQueue* queue)
    : now_(std::move(now)), queue_(queue ? queue : &platform::dispatch::MainQueue::main()),
      currentDate_(startDate), lastRealTime_(realNow()) {}

SimulationClock::~SimulationClock() = default;  // the timer handle stops the timer

Date SimulationClock::realNow() const { return now_ ? now_() : Date::now(); }

void SimulationClock::setTimeWarp(double warp) {
    const double old = timeWarp_.get();
    timeWarp_.set(warp);
    if (warp == old) return;
    const Date t = realNow();
    // Example: after 2 real seconds at warp 10, switching to warp 1 first adds 20 simulated
    // seconds; only later time runs at the new rate.
    if (!isPaused()) currentDate_.set(currentDate() + (t - lastRealTime_) * old);
    lastRealTime_ = t;
}

void SimulationClock::setPaused(bool paused) {
    const bool was = isPaused();
    if (paused != was) {
        const Date t = realNow();
        // Pausing folds in the running time at the current warp. Unpausing only moves the mark, so
        // the paused span is never counted.
        if (paused) currentDate_.set(currentDate() + (t - lastRealTime_) * timeWarp());
        lastRealTime_ = t;
    }
    isPaused_.set(paused);
}

platform::dispatch::Subscription SimulationClock::observeCurrentDate(std::function<void(const Date&)> o) const {
    return currentDate_.subscribe(std::move(o));
}

platform::dispatch::Subscription SimulationClock::observeTimeWarp(std::function<void(const double&)> o) const {
    return timeWarp_.subscribe(std::move(o));
}

platform::dispatch::Subscription SimulationClock::observeIsPaused(std::function<void(const bool&)> o) const {
    return isPaused_.subscribe(std::move(o));
}

Date SimulationClock::continuousDate() const {
    if (isPaused()) return currentDate();
    return currentDate() + (realNow() - lastRealTime_) * timeWarp();
}

double SimulationClock::driftFromRealTime() const {
    // One reading of real time for both sides.
    const Date t = realNow();
    const Date simulated = isPaused() ? currentDate() : currentDate() + (t - lastRealTime_) * timeWarp();
    return simulated - t;
}

void SimulationClock::seek(Date date) {
    currentDate_.set(date);
    lastRealTime_ = realNow();
}

void SimulationClock::resetToNow() {
    const Date t = realNow();
    currentDate_.set(t);
    lastRealTime_ = t;
    // Date and mark are already set, so the warp and pause changes that follow fold in almost no
    // elapsed time.
    setTimeWarp(1.0);
    setPaused(false);
}

void SimulationClock::checkDriftAndReset() {
    // The negated comparisons also turn the check off when the limit or the drift is NaN.
    if (!(maxDriftSeconds > 0)) return;
    if (isPaused()) return;
    if (!(std::fabs(driftFromRealTime()) > maxDriftSeconds)) return;
    const double warp = timeWarp();
    const Date t = realNow();
    currentDate_.set(t);
    lastRealTime_ = t;
    // The warp is unchanged, so setTimeWarp stores it again but returns before touching the new
    // mark.
    setTimeWarp(warp);
    if (onAutoReset) onAutoReset();
}

void SimulationClock::start(double intervalSeconds) {
    timer_.invalidate();
    // Fold in the time run so far rather than dropping it with the old mark.
    tick();
    // The queue fires timers on the main thread, and the handle stops the
    // timer when the clock goes, so the firing may call straight in.
    timer_ = queue_->scheduleRepeating(intervalSeconds, [this] { tick(); });
}

void SimulationClock::stop() { timer_.invalidate(); }

void SimulationClock::tick() {
    const Date t = realNow();
    // Publishes the advanced date and moves the mark even while paused, so unpausing later starts
    // counting from a recent mark.
    if (!isPaused()) currentDate_.set(currentDate() + (t - lastRealTime_) * timeWarp());
    lastRealTime_ = t;
}

} // namespace zelto
