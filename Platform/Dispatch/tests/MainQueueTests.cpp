/*
 * Exercises MainQueue, Timer, the main-thread checks and Published: drain order and deferral, a
 * throwing closure, cross-thread posting and waiting, the timer grid and invalidation, and
 * observer lifetimes. Most timer tests use ManualQueue, whose time source returns a field the test
 * advances, so due times are exact.
 */
#include "Dispatch/MainQueue.hpp"
#include "Dispatch/Published.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform::dispatch;

namespace {

// A queue timed by a hand-moved clock.
struct ManualQueue {
    double t = 100.0;
    // The time source reads t through this, so advancing t moves the queue's clock at once.
    MainQueue queue{[this] { return t; }};
};

} // namespace

TEST(MainQueue, RunsPostedClosuresInOrderAndDefersThoseTheyPost) {
    MainQueue queue;
    std::vector<int> seen;
    queue.post([&] {
        seen.push_back(1);
        queue.post([&] { seen.push_back(3); });
    });
    queue.post([&] { seen.push_back(2); });
    // Two: the closure posted from inside the first waits for the next drain.
    EXPECT_EQ(queue.runPending(), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.runPending(), 0u);
}

TEST(MainQueue, AThrowingClosureLeavesTheRestQueued) {
    MainQueue queue;
    std::vector<int> seen;
    queue.post([&] { seen.push_back(1); });
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post([&] { seen.push_back(3); });
    // Closure 1 has run and closure 3 has been put back at the front.
    EXPECT_THROW(queue.runPending(), std::runtime_error);
    queue.post([&] { seen.push_back(4); });
    queue.runPending();
    // 3 runs before 4 because the rethrow path puts it back ahead of later posts.
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
}

TEST(MainQueue, PostsFromManyThreadsAllArrive) {
    MainQueue queue;
    int count = 0;  // touched only by the draining thread
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 500; ++k) queue.post([&] { ++count; });
        });
    // Loops because one wait may end after only some of the 4000 posts have arrived.
    while (count < 4000) {
        queue.waitForWork(std::chrono::milliseconds(50));
        queue.runPending();
    }
    for (auto& t : threads) t.join();
    queue.runPending();
    EXPECT_EQ(count, 4000);
}

TEST(MainQueue, WaitForWorkWakesOnPostAndTimesOutWithout) {
    MainQueue queue;
    // No closure and no timer: the wait times out after 1 ms and reports false.
    EXPECT_FALSE(queue.waitForWork(std::chrono::milliseconds(1)));
    std::thread poster([&] { queue.post([] {}); });
    EXPECT_TRUE(queue.waitForWork(std::chrono::seconds(10)));
    poster.join();
}

TEST(MainQueue, WaitForWorkWakesForAnEarlierTimerScheduledDuringTheWait) {
    const auto waiter = std::this_thread::get_id();
    std::atomic<bool> waiting{false};
    // The queue reads its clock with its lock held: once the waiter has read it, the
    // other thread's scheduleRepeating can only run while the waiter sleeps.
    MainQueue queue([&] {
        // Only the waiting thread sets this, and the queue reads its clock inside waitForWork with
        // the lock held.
        if (std::this_thread::get_id() == waiter) waiting = true;
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    // A timer an hour away keeps the waiter's computed deadline far off.
    Timer far = queue.scheduleRepeating(3600, [] {});
    // Reset because scheduleRepeating on this same thread read the clock and set it.
    waiting = false;

    int fired = 0;
    Timer soon;
    std::promise<void> returned;
    std::thread scheduler([&, done = returned.get_future()] {
        while (!waiting) std::this_thread::yield();
        // Due 0.01 s from now, well before the far timer, so the waiter must recompute its
        // deadline to wake for it.
        soon = queue.scheduleRepeating(0.01, [&] { ++fired; });
        // Only so that a wait that missed the timer ends; the assertions below tell the two apart.
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) queue.post([] {});
    });
    const bool ready = queue.waitForWork(std::chrono::hours(1));
    // Lets the scheduler skip its fallback post.
    returned.set_value();
    scheduler.join();

    EXPECT_TRUE(ready);
    EXPECT_EQ(queue.pendingCount(), 0u) << "the wait ended on the fallback closure, not on the timer";
    queue.runPending();
    // The 0.01 s timer is due by then, so this drain fires it once.
    EXPECT_EQ(fired, 1);
}

TEST(MainQueue, RepeatingTimerFiresOnItsIntervalAndDropsMissedFirings) {
    ManualQueue m;
    int fired = 0;
    Timer timer = m.queue.scheduleRepeating(0.5, [&] { ++fired; });
    EXPECT_TRUE(timer.isValid());
    // At 100.0 the first firing is due at 100.5.
    m.queue.runPending();
    EXPECT_EQ(fired, 0);
    m.t += 0.5;
    m.queue.runPending();
    EXPECT_EQ(fired, 1);
    m.queue.runPending();  // same instant: not due again
    EXPECT_EQ(fired, 1);
    m.t += 0.3;
    m.queue.runPending();
    // 100.8 is before 101.0, the next grid point.
    EXPECT_EQ(fired, 1);
    m.t += 0.2;  // 101.0
    m.queue.runPending();
    EXPECT_EQ(fired, 2);
    m.t += 10.25;  // twenty missed firings count as one
    m.queue.runPending();
    // From 101.0 the next due was 101.5; at 111.25 the drain fires once and moves nextFire to
    // 111.5.
    EXPECT_EQ(fired, 3);
    m.t += 0.25;  // back on the grid at 111.5
    m.queue.runPending();
    EXPECT_EQ(fired, 4);
}

TEST(MainQueue, InvalidatedOrDroppedTimersStopFiring) {
    ManualQueue m;
    int a = 0, b = 0, c = 0;
    Timer ta = m.queue.scheduleRepeating(1, [&] { ++a; });
    auto tb = std::make_unique<Timer>(m.queue.scheduleRepeating(1, [&] { ++b; }));
    Timer tc;
    tc = m.queue.scheduleRepeating(1, [&] {
        ++c;
        tc.invalidate();  // stopping itself from inside its firing
    });
    EXPECT_EQ(m.queue.activeTimerCount(), 3u);
    m.t += 1;
    m.queue.runPending();
    // All three are due at 101.0 and fire in this drain; c's own invalidate does not stop the
    // firing under way.
    EXPECT_EQ(a + b + c, 3);
    EXPECT_FALSE(tc.isValid());
    ta.invalidate();
    // Destroying the handle invalidates just like the explicit call above.
    tb.reset();
    // Both states may still be listed until the next prune, but their flags are cleared.
    EXPECT_EQ(m.queue.activeTimerCount(), 0u);
    m.t += 5;
    m.queue.runPending();
    EXPECT_EQ(a + b + c, 3);
}

TEST(MainQueue, TimerStoppedByAnEarlierFiringOfTheSameDrainDoesNotFire) {
    ManualQueue m;
    int second = 0;
    Timer t2;
    // t1 is scheduled first, so it comes first in timers_ and fires before t2 in the same drain.
    Timer t1 = m.queue.scheduleRepeating(1, [&] { t2.invalidate(); });
    t2 = m.queue.scheduleRepeating(1, [&] { ++second; });
    m.t += 1;
    m.queue.runPending();
    // t2 was collected as due, but its flag was cleared before its turn.
    EXPECT_EQ(second, 0);
}

TEST(MainQueue, TimerHandleMayOutliveItsQueue) {
    Timer timer;
    {
        ManualQueue m;
        timer = m.queue.scheduleRepeating(1, [] {});
    }
    // The handle shares the State, so it outlives the queue and stays valid until invalidated.
    EXPECT_TRUE(timer.isValid());
    timer.invalidate();
    EXPECT_FALSE(timer.isValid());
}

TEST(MainThread, TheTestRunnerThreadIsMainAndOthersAreNot) {
    EXPECT_TRUE(isMainThread());
    bool other = true;
    // A fresh thread differs from the recorded main thread.
    std::thread([&] { other = isMainThread(); }).join();
    EXPECT_FALSE(other);
    requireMainThread("test");  // passes here

    // Another thread claims main, so the test thread no longer counts; the call below claims it
    // back.
    std::thread([] { markMainThread(); }).join();
    EXPECT_FALSE(isMainThread());
    markMainThread();
    EXPECT_TRUE(isMainThread());
}

TEST(MainThreadDeathTest, RequireAbortsOffTheMainThread) {
    // The threadsafe style re-runs the test binary in the child, which suits a test that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The output must contain who followed by the fixed message.
    EXPECT_DEATH(std::thread([] { requireMainThread("Widget"); }).join(), "Widget: called off the main thread");
}

TEST(Published, TellsObserversOfEveryAssignmentUntilCancelled) {
    Published<int> value(1);
    std::vector<int> seen;
    Subscription s = value.subscribe([&](const int& v) { seen.push_back(v); });
    value.set(2);
    value.set(2);  // equal values are told too
    EXPECT_EQ(value.get(), 2);
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
    // Resetting runs the cancel closure, which erases this observer from the shared map.
    s.reset();
    value.set(3);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Published, SubscriptionMayOutliveTheValueAndCancelDuringNotification) {
    Subscription outer;
    {
        Published<int> value;
        int calls = 0;
        Subscription self;
        self = value.subscribe([&](const int&) {
            ++calls;
            // Cancels itself during its first notification; set skips ids gone from the map, and
            // iterating a copy keeps the loop valid.
            self.reset();
        });
        outer = value.subscribe([](const int&) {});
        value.set(1);
        // Only the second observer remains, so calls stays at 1.
        value.set(2);
        EXPECT_EQ(calls, 1);
    }
    outer.reset();  // the value is gone: nothing happens
}
