/*
 * Checks that a PropagationWorker job which throws gets its message logged under the session
 * prefix and its failure callback run, and that the worker still runs the next job.
 */
#include "../src/PropagationWorker.hpp"

#include <Log/Log.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

using zelto::PropagationWorker;

TEST(PropagationWorker, AThrowingJobIsLoggedReportedAndTheNextOneRuns) {
    platform::log::Capture capture;
    PropagationWorker worker;
    std::promise<void> failed;
    worker.submit([] { throw std::runtime_error("no memory left"); }, [&] { failed.set_value(); });
    // The wait is bounded at 10 s, so a stuck worker fails the test instead of hanging it.
    ASSERT_EQ(failed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(capture.contains("ZeltoSimulationSession: propagation failed: no memory left"));

    std::promise<int> next;
    worker.submit([&] { next.set_value(7); });
    auto result = next.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 7);
}
