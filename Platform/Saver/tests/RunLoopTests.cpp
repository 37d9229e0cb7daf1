#include "Saver/RunLoop.hpp"

#include "Log/Log.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/NoNewThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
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

// No helper thread to be had (the user's process limit): the loop says so
// once, and work posted from another thread while it waits still runs soon,
// not at the end of the wait.
TEST(RunLoopDeathTest, WithoutAWakerPostedWorkStillRunsSoon) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::log::Capture capture;
            platform::dispatch::MainQueue queue;
            std::atomic<bool> go{false};
            std::atomic<double> ran{-1};
            // Started before threads are refused: it stands for a download that finishes.
            std::thread poster([&] {
                while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                queue.post([&] { ran = RunLoop::now(); });
            });
            if (!testsupport::refuseNewThreads()) std::_Exit(2);
            RunLoop loop(queue);
            const double start = RunLoop::now();
            go = true;
            while (ran < 0 && RunLoop::now() - start < 60) loop.runOnce(30);
            for (int round = 0; round < 3; ++round) loop.runOnce(0);
            poster.join();
            const bool soon = ran >= 0 && ran - start < 1.0 * testsupport::timeScale();
            const bool once = capture.withPrefix("zelto-saver: no thread could be started").size() == 1;
            std::_Exit(soon && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "zelto-saver: no thread could be started \\(Resource temporarily unavailable\\); posted work is looked for "
        "every 10 ms");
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

// A descriptor that hung up or failed is ready at every poll from then on.
struct HangUp {
    const char* name;
    bool dataLeft;       // the writer wrote before it went
    bool watchedClosed;  // the watched descriptor itself was closed (an error, not a hang-up)
};

std::ostream& operator<<(std::ostream& out, const HangUp& c) { return out << c.name; }

class RunLoopHangUp : public ::testing::TestWithParam<HangUp> {};

// Its handler hears of it once, reading what was left, and the loop waits
// again instead of calling it at every round.
TEST_P(RunLoopHangUp, IsHeardOnceAndNoLongerWatched) {
    const HangUp& c = GetParam();
    platform::dispatch::MainQueue queue;
    RunLoop loop(queue);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    std::string got;
    loop.watch(fds[0], [&] {
        ++calls;
        char byte;
        while (::read(fds[0], &byte, 1) == 1) got += byte;
    });
    if (c.dataLeft) {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
    }
    ::close(c.watchedClosed ? fds[0] : fds[1]);
    loop.run(RunLoop::now() + 0.3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.dataLeft ? "x" : "");
    ::close(c.watchedClosed ? fds[1] : fds[0]);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, RunLoopHangUp,
                         ::testing::Values(HangUp{"WriterGone", false, false},
                                           HangUp{"WriterGoneAfterData", true, false},
                                           HangUp{"WatchedDescriptorClosed", false, true}),
                         [](const ::testing::TestParamInfo<HangUp>& info) { return std::string(info.param.name); });

} // namespace
