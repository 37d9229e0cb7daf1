#pragma once

#include "Net/Http.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace testsupport {

// A web service in place of the HTTP session whose answers wait until the
// test lets them go, in the order they were asked, deaf to stop requests (as
// a transfer is between two of its checks); each answers 503. The
// destructor lets every answer go.
class HeldService {
public:
    HeldService() = default;
    HeldService(const HeldService&) = delete;
    HeldService& operator=(const HeldService&) = delete;
    ~HeldService() { releaseAll(); }

    std::function<platform::net::Response(const platform::net::Request&)> session() {
        return [this](const platform::net::Request&) {
            std::unique_lock lock(mutex_);
            const int ticket = ++asked_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return ticket <= released_; });
            return platform::net::Response{503, "", 0, {}};
        };
    }
    // Whether `count` answers have been asked for by now (false after 20 s).
    bool awaitAsked(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return asked_ >= count; });
    }
    int asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Lets the first `count` answers go.
    void release(int count) {
        std::lock_guard lock(mutex_);
        released_ = std::max(released_, count);
        changed_.notify_all();
    }
    void releaseAll() { release(std::numeric_limits<int>::max()); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    int released_ = 0;
};

} // namespace testsupport
