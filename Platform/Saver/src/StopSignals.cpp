#include "Saver/StopSignals.hpp"

#include "Bundle/WholeFileWork.hpp"
#include "Dispatch/StartThread.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform::saver::signals {

namespace {

std::atomic<int> eventDescriptor{-1};
std::atomic<bool> served{false};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

[[noreturn]] void waitForStops(sigset_t set) {
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        // File work under way ends whole first (a still, a set-aside).
        if (!served.load()) platform::endProcess(0);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(eventDescriptor.load(), &one, sizeof one);
        // The run has this long to end itself; a main thread that is stuck
        // (a driver, a full pipe) does not keep the process alive.
        std::this_thread::sleep_for(stopGrace);
        platform::endProcess(0);
    }
}

// Where no thread can take the stop signals, a handler passes them on to
// the run loop that watches the descriptor: the run then ends as at any
// other stop. A write is all a handler may safely do.
void passOnStop(int) {
    const int saved = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventDescriptor.load(), &one, sizeof one);
    errno = saved;
}

} // namespace

void takeOver() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        const sigset_t set = stopSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        eventDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (dispatch::startThread("zelto-saver", "SIGTERM and SIGINT end the run at its loop's next round",
                                  [&] { std::thread(waitForStops, set).detach(); }))
            return;
        // Without a descriptor to pass them on, the signals end the process as they would by default.
        if (eventDescriptor.load() >= 0) {
            struct sigaction action {};
            action.sa_handler = passOnStop;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGINT, &action, nullptr);
        }
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
}

int stopDescriptor() { return eventDescriptor.load(); }

void serve(bool on) { served = on; }

} // namespace platform::saver::signals
