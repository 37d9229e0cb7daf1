#include "Dispatch/StartThread.hpp"

#include "Log/Log.hpp"
#include "TestSupport/NoNewThreads.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using platform::dispatch::startThread;

namespace {

TEST(StartThread, AThreadThatStartsIsNoNews) {
    platform::log::Capture capture;
    bool ran = false;
    std::thread thread;
    EXPECT_TRUE(startThread("StartThreadTest", "unused", [&] { thread = std::thread([&] { ran = true; }); }));
    thread.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(capture.lines().empty());
}

// How the system refuses a thread: std::thread and std::async throw the
// first when the process limit is reached, the second when its state cannot be had.
struct Refusal {
    std::string name;
    std::function<void()> start;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const Refusal& r) { return out << r.name; }

class StartThreadRefused : public ::testing::TestWithParam<Refusal> {};

// Said once a run for each caller and what it does instead, however often it tries.
TEST_P(StartThreadRefused, SaysOnceWhatTheCallerDoesWithoutIt) {
    const Refusal& r = GetParam();
    const std::string who = "Refused" + r.name;  // the lines of each row are its own
    platform::log::Capture capture;
    EXPECT_FALSE(startThread(who.c_str(), "goes on without it", r.start));
    EXPECT_FALSE(startThread(who.c_str(), "goes on without it", r.start));
    EXPECT_FALSE(startThread(who.c_str(), "does it another way", r.start));
    EXPECT_EQ(capture.texts(platform::log::Channel::system),
              (std::vector<std::string>{who + ": no thread could be started (" + r.reason + "); goes on without it",
                                        who + ": no thread could be started (" + r.reason + "); does it another way"}));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StartThreadRefused,
    ::testing::Values(
        Refusal{"ProcessLimit", [] { throw std::system_error(EAGAIN, std::generic_category()); },
                "Resource temporarily unavailable"},
        Refusal{"NoMemory", [] { throw std::bad_alloc(); }, "Cannot allocate memory"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(StartThread, OtherFailuresPassOn) {
    platform::log::Capture capture;
    EXPECT_THROW(startThread("StartThreadTest", "unused", [] { throw std::runtime_error("not about threads"); }),
                 std::runtime_error);
    EXPECT_TRUE(capture.lines().empty());
}

} // namespace

namespace {

// The threads a process can have at once: all that are asked for, and none
// where the process may start none; each is ended again.
TEST(StartableThreads, AllThatAreAskedForOrNoneUnderTheLimit) {
    EXPECT_EQ(platform::dispatch::startableThreads(0), 0u);
    EXPECT_EQ(platform::dispatch::startableThreads(12), 12u);
    EXPECT_EQ(platform::dispatch::startableThreads(12), 12u) << "the first probe's threads were ended";
}

TEST(StartableThreadsDeathTest, NoneWhereNoThreadMayStart) {
    EXPECT_EXIT(
        {
            if (!testsupport::refuseNewThreads()) std::_Exit(2);
            std::_Exit(platform::dispatch::startableThreads(8) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
