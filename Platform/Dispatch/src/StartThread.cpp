#include "Dispatch/StartThread.hpp"

#include "Log/Log.hpp"
#include "Log/SaidOnce.hpp"

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::dispatch {

bool startThread(const char* who, const char* without, const std::function<void()>& start) {
    std::string reason;
    try {
        start();
        return true;
    } catch (const std::system_error& error) {
        reason = error.code().message();
    } catch (const std::bad_alloc&) {
        reason = std::strerror(ENOMEM);
    }
    // Said once a run: a start that is tried again (every propagation, every
    // tile) would otherwise say it on every round.
    static platform::log::SaidOnce said;
    if (said.first(std::string(who) + '\n' + without)) platform::log::system("%s: no thread could be started (%s); %s", who, reason.c_str(), without);
    return false;
}

std::size_t startableThreads(std::size_t wanted) {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> threads;
    threads.reserve(wanted);
    try {
        // All at once: each holds its place until every one is counted.
        while (threads.size() < wanted) threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return done; });
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_all();
    for (auto& thread : threads) thread.join();
    return threads.size();
}

} // namespace platform::dispatch
