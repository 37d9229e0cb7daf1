#include "Saver/RunLoop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using platform::saver::RunLoop;

TEST(RunLoop, TimersFireOnTheirIntervalAndStopWithTheirHandle) {
    platform::dispatch::MainQueue queue;
    RunLoop loop(queue);
    int fast = 0, slow = 0;
    auto a = loop.addTimer(0.01, [&] { ++fast; });
    auto b = loop.addTimer(0.2, [&] { ++slow; });
    loop.run(RunLoop::now() + 0.35);
    EXPECT_GE(fast, 10);
    EXPECT_LE(fast, 36);
    EXPECT_EQ(slow, 1);
    a.invalidate();
    const int before = fast;
    loop.run(RunLoop::now() + 0.05);
    EXPECT_EQ(fast, before);
}

TEST(RunLoop, WorkPostedFromAnotherThreadWakesThePoll) {
    platform::dispatch::MainQueue queue;
    RunLoop loop(queue);
    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.post([&] {
            ran = true;
            loop.stop();
        });
    });
    const double start = RunLoop::now();
    loop.run(start + 5);
    poster.join();
    EXPECT_TRUE(ran);
    // Woken by the post, not by the 5 s deadline or a long poll timeout.
    EXPECT_LT(RunLoop::now() - start, 1.0);
}

TEST(RunLoop, WatchedDescriptorRunsItsHandler) {
    platform::dispatch::MainQueue queue;
    RunLoop loop(queue);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int reads = 0;
    loop.watch(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) ++reads;
        loop.stop();
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.run(RunLoop::now() + 2);
    EXPECT_EQ(reads, 1);
    loop.unwatch(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
