// The screen-saver host program: xscreensaver hack conventions, or headless.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "Dispatch/StartThread.hpp"
#include "Log/Log.hpp"
#include "Saver/Host.hpp"
#include "Saver/StopSignals.hpp"
#include "SheetGtk/GtkSheetPresenter.hpp"

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

// A user near their process limit: the software rasteriser waits for ever
// for a drawing thread it could not start, and the task library aborts when
// a worker cannot start another. Where the threads a run usually has cannot
// all be had, both keep to the threads that ask, the driver unless the user
// set its count (LP_NUM_THREADS). Before any device is made.
void fitToTheThreadsThatCanBeHad() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The driver's and the task library's own (one each a processor), and
    // ours at their most: signals, waker, loaders, update check, the sync
    // with a download for each group, the propagation.
    const std::size_t usual = 2 * cores + 20;
    const auto startable = platform::dispatch::startableThreads(usual);
    if (startable >= usual) return;
    // Kept to the process's end: a bound lifted at exit would start workers then.
    static auto* const fewThreads = new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);
    (void)fewThreads;
    // The user's own count of drawing threads stays theirs.
    if (const char* own = std::getenv("LP_NUM_THREADS")) {
        platform::log::system("zelto-saver: only %zu of the usual %zu threads can be started; propagation keeps "
                              "to the threads that ask; drawing keeps the user's LP_NUM_THREADS=%s",
                              startable, usual, own);
        return;
    }
    setenv("LP_NUM_THREADS", "0", 0);
    platform::log::system("zelto-saver: only %zu of the usual %zu threads can be started; drawing and "
                          "propagation keep to the threads that ask",
                          startable, usual);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: a daemon may end the program the moment it starts.
    platform::saver::signals::takeOver();
    namespace host = platform::saver::host;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = host::parseArguments(arguments, host::Environment::current());
    if (auto* error = std::get_if<std::string>(&parsed)) {
        platform::log::error("zelto-saver: %s", error->c_str());
        std::fputs(host::usage().c_str(), stderr);
        return 2;
    }
    const auto& options = std::get<host::Options>(parsed);
    if (options.help) {
        std::fputs(host::usage().c_str(), stdout);
        std::fputs(zelto::ZeltoScreenSaverView::settingsHelp().c_str(), stdout);
        return 0;
    }

    // The settings window's preview makes a device too.
    fitToTheThreadsThatCanBeHad();

    const auto viewOptions = zelto::ZeltoScreenSaverView::programOptions();

    return host::run(options, [&](platform::saver::Rect frame, bool isPreview, platform::saver::Window& window) {
        return std::make_unique<zelto::ZeltoScreenSaverView>(frame, isPreview, &window, viewOptions);
    }, platform::sheetgtk::presentSheet);
}
