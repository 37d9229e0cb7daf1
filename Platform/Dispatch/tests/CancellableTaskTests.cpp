/*
 * Checks CancellableTask on a MainQueue timed by a field the test advances: steps and
 * continuations run only on drains, a sleep ends after its duration or on cancel, and a task with
 * no owner loses its sleep.
 */
#include "Dispatch/CancellableTask.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::dispatch;

namespace {

struct ManualQueue {
    double t = 50.0;
    MainQueue queue{[this] { return t; }};
};

} // namespace

TEST(CancellableTask, StepsRunOnTheQueueAndSleepsFollowItsClock) {
    ManualQueue q;
    std::vector<std::string> seen;
    auto task = CancellableTask::make(&q.queue);
    task->post([&] {
        seen.push_back("step");
        // Sleeping from inside a step at 50.0, so the timer is due at 53.0.
        task->sleep(3.0, [&] { seen.push_back("woke"); });
    });
    EXPECT_TRUE(seen.empty());
    q.queue.runPending();
    EXPECT_EQ(seen, std::vector<std::string>{"step"});
    EXPECT_TRUE(task->isSleeping());
    q.t += 2.9;
    q.queue.runPending();
    // At 52.9 the timer is not yet due.
    EXPECT_EQ(seen.size(), 1u);
    q.t += 0.1;
    q.queue.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"step", "woke"}));
    EXPECT_FALSE(task->isSleeping());
    // The sleep fired once: its timer is gone.
    q.t += 10;
    q.queue.runPending();
    EXPECT_EQ(seen.size(), 2u);
    // wake invalidated the timer, so none is counted.
    EXPECT_EQ(q.queue.activeTimerCount(), 0u);
}

TEST(CancellableTask, CancelCutsASleepShortAndIsSeenByTheContinuation) {
    ManualQueue q;
    auto task = CancellableTask::make(&q.queue);
    bool woke = false, cancelledWhenWoken = false;
    std::stop_token token = task->stopToken();
    task->sleep(1000.0, [&] {
        woke = true;
        cancelledWhenWoken = task->isCancelled();
    });
    // cancel posts the stored continuation instead of calling it.
    task->cancel();
    EXPECT_TRUE(token.stop_requested());
    EXPECT_FALSE(woke);  // on the next drain, not inside cancel()
    q.queue.runPending();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(cancelledWhenWoken);

    // A sleep begun after the cancel ends at once too.
    bool again = false;
    // The task is already cancelled, so sleep posts the continuation without scheduling a timer.
    task->sleep(1000.0, [&] { again = true; });
    q.queue.runPending();
    EXPECT_TRUE(again);
}

TEST(CancellableTask, ATaskNobodyKeepsDropsItsSleep) {
    ManualQueue q;
    bool woke = false;
    {
        auto task = CancellableTask::make(&q.queue);
        task->sleep(1.0, [&] { woke = true; });
    }
    q.t += 5;
    q.queue.runPending();
    EXPECT_FALSE(woke);
}
