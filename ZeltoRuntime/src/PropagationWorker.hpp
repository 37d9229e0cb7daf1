#pragma once

#include "Log/Log.hpp"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace zelto {

// One long-lived background thread that runs one job at a time. Keeping the
// thread (rather than starting one per job) lets the worker pool it calls
// into recognise it from run to run. Destruction waits for the job under way.
class PropagationWorker {
public:
    PropagationWorker() : thread_([this] { run(); }) {}
    ~PropagationWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    PropagationWorker(const PropagationWorker&) = delete;
    PropagationWorker& operator=(const PropagationWorker&) = delete;

    // The caller submits a new job only after the previous one has reported back.
    void submit(std::function<void()> job, std::function<void()> failed = {}) {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            failed_ = std::move(failed);
        }
        wake_.notify_one();
    }

    // Runs one job on the calling thread, as the worker does: where no
    // worker can be started. A job that throws is logged and reported through `failed`.
    static void runJob(const std::function<void()>& job, const std::function<void()>& failed) {
        try {
            job();
        } catch (const std::exception& e) {
            fail(e.what(), failed);
        } catch (...) {
            fail("unknown error", failed);
        }
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            std::function<void()> failed;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || job_; });
                if (!job_) return;
                job = std::exchange(job_, nullptr);
                failed = std::exchange(failed_, nullptr);
            }
            runJob(job, failed);
        }
    }

    static void fail(const char* what, const std::function<void()>& failed) {
        platform::log::system("ZeltoSimulationSession: propagation failed: %s", what);
        if (!failed) return;
        try {
            failed();
        } catch (...) {
            platform::log::system("ZeltoSimulationSession: propagation failure could not be reported");
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    std::function<void()> failed_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after the fields it reads
};

} // namespace zelto
