#include "Dispatch/StartThread.hpp"

#include "Log/Log.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>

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
    static std::mutex mutex;
    static std::set<std::string> said;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = said.insert(std::string(who) + '\n' + without).second;
    }
    if (first) platform::log::system("%s: no thread could be started (%s); %s", who, reason.c_str(), without);
    return false;
}

} // namespace platform::dispatch
