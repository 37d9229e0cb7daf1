/*
 * Drives a SimulationClock against a hand-moved real time and a MainQueue whose own time is also
 * moved by hand. The tests check how the simulated instant follows warp, pause, seek, reset, the
 * drift check, observers and the repeating timer. Between ticks the stored currentDate stays put,
 * while continuousDate extends it by warp times the real seconds since lastRealTime, so most tests
 * check both. Queued timers fall due only after advance and run only inside runPending, which
 * keeps every tick under the test's control.
 */
#include "ZeltoCore/SimulationClock.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace zelto;

namespace {

// A clock whose real time moves only when the test says so.
struct ClockFixture : ::testing::Test {
    Date real = Date::fromUTC(2026, 7, 23, 12);
    double queueTime = 0;
    // The queue reads queueTime through this lambda, so its timers see only the time the test has
    // given it.
    platform::dispatch::MainQueue queue{[this] { return queueTime; }};
    const Date start = Date::fromUTC(2030, 1, 1);
    // Members initialise in declaration order, so real, queue and start already exist when the
    // clock captures them.
    SimulationClock clock{start, [this] { return real; }, &queue};

    // Moves real time and queue time by the same amount, so clock arithmetic and timer due times
    // stay in step; fractional steps such as 7.5 are exact in both.
    void advance(double seconds) {
        real = real + seconds;
        queueTime += seconds;
    }
};

} // namespace

TEST_F(ClockFixture, StartsAtItsDateAndRunsAtWarpOne) {
    EXPECT_EQ(clock.currentDate(), start);
    EXPECT_EQ(clock.timeWarp(), 1.0);
    EXPECT_FALSE(clock.isPaused());
    // The default drift limit is 432000 seconds, five days.
    EXPECT_EQ(clock.maxDriftSeconds, 432000);
    advance(7.5);
    EXPECT_EQ(clock.continuousDate(), start + 7.5);
    EXPECT_EQ(clock.currentDate(), start);  // passive: the base does not move
    // Drift is simulated minus real: here start is in 2030 and real is in 2026, so the drift is
    // large and positive.
    EXPECT_DOUBLE_EQ(clock.driftFromRealTime(), clock.continuousDate() - real);
}

TEST_F(ClockFixture, WarpChangeKeepsTheInstantContinuous) {
    advance(10);
    const Date before = clock.continuousDate();
    // Changing the warp first folds the elapsed time into the base: after 10 s at warp 1 the base
    // becomes start + 10 and the mark becomes now, so the new rate counts only from here.
    clock.setTimeWarp(100);
    EXPECT_EQ(clock.currentDate(), start + 10);
    EXPECT_EQ(clock.continuousDate(), before);
    EXPECT_EQ(clock.lastRealTime(), real);
    advance(1);
    // One real second at warp 100 adds 100 simulated seconds.
    EXPECT_EQ(clock.continuousDate(), before + 100);

    // The same value again changes nothing.
    const Date base = clock.currentDate(), mark = clock.lastRealTime();
    advance(3);
    // Assigning the warp it already has leaves the base and the mark alone, even though 3 s have
    // passed.
    clock.setTimeWarp(100);
    EXPECT_EQ(clock.currentDate(), base);
    EXPECT_EQ(clock.lastRealTime(), mark);
}

TEST_F(ClockFixture, WarpChangeWhilePausedOnlyMovesTheRealTimeMark) {
    clock.setPaused(true);
    const Date frozen = clock.currentDate();
    advance(20);
    EXPECT_EQ(clock.continuousDate(), frozen);
    // While paused, a warp change leaves the frozen base alone and only moves lastRealTime up to
    // now.
    clock.setTimeWarp(50);
    EXPECT_EQ(clock.currentDate(), frozen);
    EXPECT_EQ(clock.lastRealTime(), real);
}

// Pausing freezes the instant reached, and resuming continues from it.
TEST_F(ClockFixture, PauseAndResumeNeitherRewindNorJump) {
    clock.setTimeWarp(100);
    advance(10);
    const Date reached = clock.continuousDate();
    // 10 real seconds at warp 100 give 1000 simulated seconds.
    EXPECT_EQ(reached, start + 1000);
    clock.setPaused(true);
    EXPECT_EQ(clock.continuousDate(), reached);
    EXPECT_EQ(clock.currentDate(), reached);
    advance(60);
    EXPECT_EQ(clock.continuousDate(), reached);
    clock.setPaused(false);
    EXPECT_EQ(clock.continuousDate(), reached);
    advance(2);
    // After resuming, 2 s at warp 100 add 200, counted from the resume, so the 60 paused seconds
    // add nothing.
    EXPECT_EQ(clock.continuousDate(), reached + 200);

    // Repeated assignments of the same flag are harmless.
    clock.setPaused(false);
    EXPECT_EQ(clock.continuousDate(), reached + 200);
}

TEST_F(ClockFixture, SeekThenPauseHoldsTheSoughtInstant) {
    clock.setTimeWarp(10);
    advance(5);
    const Date target = Date::fromUTC(2026, 4, 10, 0, 30);
    // Seek may land before real time; the warp of 10 set earlier survives it.
    clock.seek(target);
    clock.setPaused(true);
    advance(100);
    EXPECT_EQ(clock.continuousDate(), target);
    EXPECT_EQ(clock.timeWarp(), 10);
}

TEST_F(ClockFixture, SeekKeepsWarpAndPauseAndResetToNowRestoresRealTime) {
    clock.setTimeWarp(42);
    clock.setPaused(true);
    clock.seek(start + 500);
    EXPECT_EQ(clock.currentDate(), start + 500);
    EXPECT_EQ(clock.timeWarp(), 42);
    EXPECT_TRUE(clock.isPaused());

    int resets = 0;
    // Counts auto resets, so the test can show that an explicit resetToNow does not call
    // onAutoReset.
    clock.onAutoReset = [&] { ++resets; };
    advance(3);
    clock.resetToNow();
    EXPECT_EQ(clock.currentDate(), real);
    EXPECT_EQ(clock.continuousDate(), real);
    EXPECT_EQ(clock.timeWarp(), 1.0);
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(resets, 0);
    advance(4);
    // After the reset the clock runs at warp 1 alongside real time.
    EXPECT_EQ(clock.continuousDate(), real);
}

TEST_F(ClockFixture, DriftCheckFiresOnlyStrictlyBeyondTheLimitWhileRunning) {
    struct Case {
        const char* name;
        double offset;  // simulated minus real, at the check
        double maxDrift;
        bool paused;
        bool fires;
    };
    // Limits compare strictly: a drift exactly at the limit passes, half a second over fires in
    // either direction, and a limit of zero or below turns the check off.
    const Case cases[] = {
        {"exactly at the limit", 432000, 432000, false, false},
        {"ahead beyond the limit", 432000.5, 432000, false, true},
        {"behind beyond the limit", -432001, 432000, false, true},
        {"check off", 1e9, 0, false, false},
        {"check off by a negative limit", 1e9, -1, false, false},
        {"paused", 1e9, 432000, true, false},
    };
    for (const Case& k : cases) {
        // Each case builds a fresh clock offset seconds from real time and checks it at once, so
        // the drift at the check equals offset.
        SimulationClock c(real + k.offset, [this] { return real; }, &queue);
        c.maxDriftSeconds = k.maxDrift;
        // Warp 3 shows that an auto reset keeps the warp, unlike resetToNow.
        c.setTimeWarp(3);
        c.setPaused(k.paused);
        int resets = 0;
        Date seenAtReset{};
        c.onAutoReset = [&] {
            ++resets;
            seenAtReset = c.currentDate();
        };
        c.checkDriftAndReset();
        EXPECT_EQ(resets, k.fires ? 1 : 0) << k.name;
        EXPECT_EQ(c.timeWarp(), 3) << k.name;
        if (k.fires) {
            EXPECT_EQ(seenAtReset, real) << k.name;  // both dates reset before the callback
            EXPECT_EQ(c.continuousDate(), real) << k.name;
            EXPECT_EQ(c.lastRealTime(), real) << k.name;
            // Right after a reset the drift is zero, so a second check stays silent.
            c.checkDriftAndReset();
            EXPECT_EQ(resets, 1) << k.name;
        } else {
            EXPECT_EQ(c.currentDate(), real + k.offset) << k.name;
        }
    }
}

TEST_F(ClockFixture, DriftGrowsWithWarpUntilTheSnap) {
    clock.seek(real);
    clock.setTimeWarp(1000);
    clock.maxDriftSeconds = 3600;
    int resets = 0;
    clock.onAutoReset = [&] { ++resets; };
    advance(3);  // 2997 s ahead
    clock.checkDriftAndReset();
    EXPECT_EQ(resets, 0);
    advance(1);  // 3996 s ahead
    // 2997 s is under the 3600 s limit; one more second at warp 1000 reaches 3996 s, past it.
    clock.checkDriftAndReset();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(clock.timeWarp(), 1000);
    EXPECT_EQ(clock.driftFromRealTime(), 0);
}

TEST_F(ClockFixture, ObserversHearEveryAssignment) {
    std::vector<double> warps;
    std::vector<bool> pauses;
    int dates = 0;
    auto a = clock.observeTimeWarp([&](const double& w) { warps.push_back(w); });
    auto b = clock.observeIsPaused([&](const bool& p) { pauses.push_back(p); });
    // Observers hear every assignment, equal or not: two setTimeWarp(2) calls give two warp
    // reports, and setPaused(false) on a running clock gives one pause report.
    auto c = clock.observeCurrentDate([&](const Date&) { ++dates; });
    clock.setTimeWarp(2);
    clock.setTimeWarp(2);
    clock.setPaused(false);
    clock.seek(start);
    EXPECT_EQ(warps, (std::vector<double>{2, 2}));
    EXPECT_EQ(pauses, (std::vector<bool>{false}));
    EXPECT_EQ(dates, 2);  // one warp change, one seek
}

TEST_F(ClockFixture, TimerModeRepublishesTheCurrentDate) {
    clock.setTimeWarp(60);
    advance(1);  // time run before the timer starts is kept
    // Starting the timer folds the one second run at warp 60 into the base, so currentDate reads
    // start + 60 at once.
    clock.start(0.5);
    EXPECT_TRUE(clock.isRunningTimer());
    EXPECT_EQ(clock.currentDate(), start + 60);
    std::vector<Date> published;
    auto s = clock.observeCurrentDate([&](const Date& d) { published.push_back(d); });
    advance(0.5);
    // Each tick folds the elapsed real time into the base and publishes it: 0.5 s at warp 60 adds
    // 30.
    queue.runPending();
    EXPECT_EQ(clock.currentDate(), start + 90);
    clock.setPaused(true);
    advance(0.5);
    queue.runPending();
    EXPECT_EQ(clock.currentDate(), start + 90);  // a paused tick only moves the mark
    EXPECT_EQ(clock.lastRealTime(), real);
    clock.setPaused(false);
    advance(0.5);
    queue.runPending();
    // After resuming, 0.5 s adds 30 more, reaching 120; the paused half second added nothing.
    EXPECT_EQ(clock.currentDate(), start + 120);
    EXPECT_EQ(published.size(), 3u);  // two ticks and the pause

    clock.stop();
    EXPECT_FALSE(clock.isRunningTimer());
    advance(5);
    queue.runPending();
    EXPECT_EQ(clock.currentDate(), start + 120);
    // After stop no tick runs, so the base stays at start + 120 while continuousDate still counts
    // 5 s at warp 60, that is 300 s more.
    EXPECT_EQ(clock.continuousDate(), start + 420);
}

TEST_F(ClockFixture, RestartReplacesTheTimerAndDestructionStopsIt) {
    auto owned = std::make_unique<SimulationClock>(start, [this] { return real; }, &queue);
    owned->start(1);
    owned->start(2);
    // A second start replaces the first timer rather than adding another.
    EXPECT_EQ(queue.activeTimerCount(), 1u);
    owned.reset();
    // Destroying the clock cancels its timer, so nothing is left to run later.
    EXPECT_EQ(queue.activeTimerCount(), 0u);
    advance(10);
    EXPECT_EQ(queue.runPending(), 0u);
}
