/*
 * Parses the saver's command line and environment into Options, then runs one or more screen saver
 * views in offscreen or X11 windows until a deadline, a frame count, a closed window, a stop
 * signal or a lost display ends it. run takes over signals, opens the X connection unless
 * headless, and makes one Slot per requested view. It creates the views only after the new
 * windows' first events are handled, then starts them. Its loop polls the run loop in steps of at
 * most half a second and writes PNG stills of offscreen views at the set interval. On the way out
 * it stops and disconnects the views and lets a clipboard manager take copied text, while
 * runningSlots lets the stop path reach the views mid-run.
 */
#include "Saver/Host.hpp"

#include "Saver/ArgumentNumbers.hpp"
#include "Saver/OptionReader.hpp"
#include "Saver/Pasteboard.hpp"
#include "Stills.hpp"
#include "Saver/StopSignals.hpp"
#include "Saver/X11Window.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Bundle/WholeFileWork.hpp"
#include "Bundle/WriteFile.hpp"
#include "Log/Log.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <tuple>
#include <unistd.h>

namespace platform::saver::host {

namespace {

// An unset variable and an empty one are both treated as absent.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// What each number option takes, in words, with its range.
const std::string sizeTaken = numbers::sizeTaken();
// These phrases end the refusal messages, so each states the same range that is passed to its
// number reader below.
const std::string secondsTaken = "a number of seconds from 0 to " + std::to_string(numbers::longestSeconds);
const std::string intervalTaken = "a number of seconds above 0, up to " + std::to_string(numbers::longestSeconds);
// Frame counts go up to the largest long, because options.frames is a long.
constexpr long mostFrames = std::numeric_limits<long>::max();
const std::string framesTaken = "a whole number from 1 to " + std::to_string(mostFrames);
// Built once with snprintf so that the largest window number prints in hex, the form the option
// also accepts.
const std::string windowTaken = [] {
    char text[96];
    std::snprintf(text, sizeof text, "a window number from 1 to 0x%lx (decimal or 0x...)", numbers::largestWindowId);
    return std::string(text);
}();

} // namespace

// Both variables are read once here; parseArguments looks only at this value, never at the live
// environment.
Environment Environment::current() { return {env("XSCREENSAVER_WINDOW"), env("DISPLAY")}; }

// Each option listed here is matched in parseArguments against its one-dash form.
std::string usage() {
    return "usage: zelto-saver [-root | -window | -window-id ID | --headless] [options]\n"
           "       zelto-saver --configure [-display NAME]\n"
           "       zelto-saver --help\n"
           "\n"
           "  -root               draw on the root window, or on the daemon's own window when\n"
           "                      $XSCREENSAVER_WINDOW is set (as xscreensaver starts it)\n"
           "  -window             draw in a window of its own\n"
           "  -window-id ID       draw in the window with that number (decimal or 0x...)\n"
           "  --headless          draw offscreen, without a display (the default without $DISPLAY)\n"
           "  -display NAME       the X display to use instead of $DISPLAY\n"
           "  --size WxH          size of an own window or a headless view (default 1280x720)\n"
           "  --seconds S         end after S seconds (default: run until SIGTERM or SIGINT)\n"
           "  --frames N          end after N animation frames\n"
           "  --stills DIR        headless: write a PNG still of each view into DIR, still-NNNN.png,\n"
           "                      NNNN counting from 0001\n"
           "  --still-interval S  seconds between two stills (default 1)\n"
           "  --views LIST        the views to make, \"full\" or \"preview\" each, comma-separated\n"
           "                      (a given window holds one); a preview is a quarter of --size\n"
           "                      each way; with several views the stills are viewN-still-NNNN.png,\n"
           "                      N counting the views of LIST from 1\n"
           "  --configure         open the settings window\n"
           "  --help, -h          show this text\n"
           "Options take one dash or two.\n";
}

// Returns either the filled Options or the text of the first refusal, and the first bad option
// ends parsing. A later option overwrites an earlier one, so "-window -root" ends in root mode.
// Help returns at once and ignores the rest. The mode is settled only after every option is read,
// with the environment taken into account.
std::variant<Options, std::string> parseArguments(const std::vector<std::string>& arguments,
                                                  const Environment& environment) {
    Options options;
    std::optional<Mode> mode;
    OptionReader reader(arguments);
    while (reader.next()) {
        const std::string& name = reader.name();
        // Options are matched on reader.option(), while refusals quote name, the form the user
        // wrote.
        const std::string option = reader.option();
        if (reader.asksForHelp()) {
            options.help = true;
            return options;
        } else if (option == "-root") {
            mode = Mode::root;
        } else if (option == "-window") {
            mode = Mode::window;
        } else if (option == "-headless") {
            mode = Mode::headless;
        } else if (option == "-window-id") {
            auto text = reader.value();
            // A missing value and an unreadable one both end in a refusal that names the option
            // and what it takes.
            auto id = text ? numbers::windowId(*text) : std::nullopt;
            if (!id) return numbers::refusal(name, text, windowTaken);
            mode = Mode::windowId;
            options.windowId = *id;
        } else if (option == "-configure") {
            options.configure = true;
        } else if (option == "-display") {
            auto text = reader.value();
            if (!text) return "-display needs a display name";
            options.displayName = *text;
        } else if (option == "-size") {
            auto text = reader.value();
            auto size = text ? numbers::size(*text) : std::nullopt;
            if (!size) return numbers::refusal(name, text, sizeTaken);
            std::tie(options.width, options.height) = *size;
        } else if (option == "-seconds") {
            auto text = reader.value();
            // 0 is allowed, so "--seconds 0" sets the deadline to the start time and the loop in
            // run ends at its first check.
            auto seconds = text ? numbers::decimalNumber(*text, 0, numbers::longestSeconds) : std::nullopt;
            if (!seconds) return numbers::refusal(name, text, secondsTaken);
            options.seconds = *seconds;
        } else if (option == "-frames") {
            // Whole frames only: "1.5" and "1e3" are refused.
            auto text = reader.value();
            auto frames = text ? numbers::wholeNumber(*text, 1, mostFrames) : std::nullopt;
            if (!frames) return numbers::refusal(name, text, framesTaken);
            options.frames = static_cast<long>(*frames);
        } else if (option == "-stills") {
            auto text = reader.value();
            if (!text || text->empty()) return "--stills needs a folder";
            options.stillsFolder = *text;
        } else if (option == "-still-interval") {
            auto text = reader.value();
            // The trailing true is the only difference from --seconds, and intervalTaken describes
            // the range as above 0.
            auto interval = text ? numbers::decimalNumber(*text, 0, numbers::longestSeconds, true) : std::nullopt;
            if (!interval) return numbers::refusal(name, text, intervalTaken);
            options.stillInterval = *interval;
        } else if (option == "-views") {
            auto text = reader.value();
            if (!text) return "--views needs a list";
            // The default list is cleared, so each --views replaces the list rather than extending
            // it; false stands for full and true for preview.
            options.views.clear();
            std::size_t start = 0;
            // Splits on commas: "full,preview" gives {false, true}. An empty item matches neither
            // word and is refused. With "full," the second pass starts at 5, finds no comma, and
            // reads "", and an empty list fails the same way on its first pass.
            while (start <= text->size()) {
                const auto comma = text->find(',', start);
                const std::string item = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (item == "full") options.views.push_back(false);
                else if (item == "preview") options.views.push_back(true);
                else return "--views takes full and preview";
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else {
            // Any name not matched above ends parsing with a refusal.
            return "unknown option " + name;
        }
    }
    // Configure skips settling the mode and the one-view check.
    if (options.configure) return options;  // no saver window is made
    // Under the daemon the window it gives stands for the root.
    if (environment.xscreensaverWindow && (!mode || mode == Mode::root)) {
        // The daemon's window replaces the root only when no mode or -root was given; -window,
        // -window-id and --headless keep their meaning. A value that is not a window number
        // refuses the run and is quoted under the variable's name.
        auto id = numbers::windowId(*environment.xscreensaverWindow);
        if (!id) return numbers::refusal("$XSCREENSAVER_WINDOW", environment.xscreensaverWindow, windowTaken);
        mode = Mode::windowId;
        options.windowId = *id;
    }
    // With no mode chosen, a display from $DISPLAY or -display means an own window; otherwise the
    // run is headless.
    if (!mode) mode = environment.display || !options.displayName.empty() ? Mode::window : Mode::headless;
    options.mode = *mode;
    // An existing window can show only one view, so any other list length is refused for these two
    // modes. Own windows and headless runs may hold several views.
    if ((options.mode == Mode::windowId || options.mode == Mode::root) && options.views.size() != 1)
        return "a given window holds one view";
    return options;
}

// Returns false with errno EINVAL for a non-positive size or too few bytes, and ENOMEM if encoding
// fails. A 2x2 image needs at least 16 bytes, and bytes beyond width*height*4 are ignored.
bool writePNG(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        errno = EINVAL;
        return false;
    }
    std::vector<std::uint8_t> opaque(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(width) * height * 4);
    // Alpha sits in every fourth byte, starting at index 3. Setting it to 255 keeps a view's
    // leftover alpha from making the still see-through.
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    std::string png;
    // stb passes the encoded data in chunks, and each chunk is appended to png, so the whole file
    // is held in memory before it is written.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    // The copy is tightly packed, so the stride is width*4. stb reports failure with 0.
    if (stbi_write_png_to_func(append, &png, width, height, 4, opaque.data(), width * 4) == 0) {
        errno = ENOMEM;
        return false;
    }
    return platform::replaceFile(path, png);
}

namespace {

// One view together with its window. offscreen points into window and is set only in headless
// mode, where stills read its pixels; isPreview selects the quarter size.
struct Slot {
    std::unique_ptr<Window> window;
    OffscreenWindow* offscreen = nullptr;
    std::unique_ptr<ScreenSaverView> view;
    bool isPreview = false;
};

// Points at run's slots while they exist and is null otherwise, so the stop path can reach the
// views without being passed them.
std::vector<Slot>* runningSlots = nullptr;

// The end on a stop signal or when the display went away.
[[noreturn]] void endAtOnce() {
    // Stop what runs (the views log and release their runs), then leave at
    // once: nothing waits for downloads or other threads, and nothing is
    // taken down piece by piece (seconds of work on a loaded machine).
    if (runningSlots != nullptr)
        for (auto& slot : *runningSlots)
            if (slot.view && slot.view->isAnimating()) slot.view->stopAnimation();
    // Pushes out what the stdio buffers still hold, so the views' last log lines are written
    // before the process ends here.
    std::fflush(stdout);
    std::fflush(stderr);
    // Status 0: a stop signal and a lost display both count as ordinary ends.
    platform::endProcess(0);
}

} // namespace

namespace {

// Makes a quarter-size offscreen preview only to ask its view for a settings sheet, then hands the
// sheet and the display name to presentSheet; its result becomes the exit status. For 1280x720 the
// preview is 320x180, and sides under 4 become 1. Every failure returns 1, logging unless makeView
// gave no view.
int configure(const Options& options, const ViewFactory& makeView, const SheetPresenter& presentSheet) {
    // The settings are asked of a preview, as a settings pane would; it is
    // never started and shows nowhere.
    OffscreenWindow window(Size{static_cast<double>(std::max(options.width / 4, 1)),
                                static_cast<double>(std::max(options.height / 4, 1))});
    const Size size = window.size();
    auto view = makeView(Rect{0, 0, size.width, size.height}, true, window);
    if (!view) return 1;
    if (!view->hasConfigureSheet()) {
        log::error("zelto-saver: no settings to configure");
        return 1;
    }
    auto sheet = view->configureSheet();
    if (!sheet || !presentSheet) {
        log::error("zelto-saver: the settings window cannot be shown");
        return 1;
    }
    return presentSheet(std::move(sheet), options.displayName);
}

} // namespace

// Both lambdas hold a reference to view, so disconnectView must run before the view is destroyed.
void connectView(Window& window, ScreenSaverView& view) {
    window.setResizeHandler([&view](Size size) { view.setFrameSize(size); });
    if (auto* x11 = dynamic_cast<X11Window*>(&window))
        x11->onKey = [&view](const std::string& characters) { view.keyDown(KeyEvent{characters}); };
}

// Clears both handlers that connectView installed.
void disconnectView(Window& window) {
    window.setResizeHandler({});
    if (auto* x11 = dynamic_cast<X11Window*>(&window)) x11->onKey = nullptr;
}

// markMainThread must come before RunLoop, whose constructor requires the main thread. Returns 0
// on an ordinary end and 1 when the display, a window or a view cannot be made.
int run(const Options& options, const ViewFactory& makeView, const SheetPresenter& presentSheet) {
    signals::takeOver();
    dispatch::markMainThread();
    if (options.configure) return configure(options, makeView, presentSheet);

    RunLoop loop;
    std::vector<Slot> slots;
    runningSlots = &slots;
    const int stopFd = signals::stopDescriptor();
    // A stop signal that arrives while the loop waits ends the process through endAtOnce, which
    // never returns.
    if (stopFd >= 0) loop.watch(stopFd, [] { endAtOnce(); });

    std::shared_ptr<X11Connection> connection;
    if (options.mode != Mode::headless) {
        connection = X11Connection::open(options.displayName);
        if (!connection) {
            log::error("zelto-saver: cannot open display %s",
                       options.displayName.empty() ? "$DISPLAY" : options.displayName.c_str());
            return 1;
        }
        // Server events are handled whenever the connection's descriptor is readable.
        loop.watch(connection->fd(), [&] { connection->processEvents(); });
    }

    for (bool isPreview : options.views) {
        Slot slot;
        slot.isPreview = isPreview;
        // A preview is a quarter of the full size, as a settings pane shows it.
        const double w = isPreview ? std::max(options.width / 4, 1) : options.width;
        const double h = isPreview ? std::max(options.height / 4, 1) : options.height;
        switch (options.mode) {
        case Mode::headless: {
            auto window = std::make_unique<OffscreenWindow>(Size{w, h});
            // The raw pointer is taken before ownership moves into the slot.
            slot.offscreen = window.get();
            slot.window = std::move(window);
            break;
        }
        case Mode::window:
            slot.window = X11Window::create(connection, "Zelto", {w, h});
            break;
        case Mode::windowId:
            slot.window = X11Window::attach(connection, options.windowId);
            break;
        case Mode::root:
            slot.window = X11Window::attach(connection, connection->rootWindow());
            break;
        }
        // If any window fails, the run ends with 1, and the slots made so far go with the vector.
        if (!slot.window) {
            log::error("zelto-saver: no window 0x%lx", options.windowId);
            return 1;
        }
        if (auto* x11 = dynamic_cast<X11Window*>(slot.window.get())) {
            // Closing an own window stops the loop, which ends the run the orderly way with stills
            // and status 0.
            x11->onClosed = [&loop] { loop.stop(); };
        }
        slots.push_back(std::move(slot));
    }
    // Map and configure events of new windows arrive before the views exist.
    if (connection) {
        // Flushing sends the creation requests; processing the resulting events lets the sizes
        // read next reflect the windows as they are now.
        connection->flush();
        connection->processEvents();
    }

    for (auto& slot : slots) {
        const Size size = slot.window->size();
        // Each view is made at the size the window reports, which for an attached window or the
        // root can differ from --size.
        slot.view = makeView(Rect{0, 0, size.width, size.height}, slot.isPreview, *slot.window);
        if (!slot.view) return 1;
        connectView(*slot.window, *slot.view);
    }
    // From here a stop signal stops the started views before the process
    // ends; before, there was nothing to stop.
    signals::serve(true);
    for (auto& slot : slots) slot.view->startAnimation();

    Stills stills(options.stillsFolder);
    // Only offscreen windows have pixels to write, so own and attached windows give no stills. A
    // single view is numbered 0, so its files carry no viewN- prefix. Several views are numbered
    // from 1: "full,preview" headless writes view1- and view2- files.
    const auto writeStills = [&] {
        std::vector<Stills::View> views;
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].offscreen != nullptr) views.push_back({slots[i].offscreen, slots.size() == 1 ? 0 : i + 1});
        stills.write(views);
    };

    const double start = RunLoop::now();
    // -1 stands for no deadline; parsing admits only values of 0 and above for --seconds.
    const double deadline = options.seconds >= 0 ? start + options.seconds : -1;
    // The first still is due one interval after the start, not at once.
    double nextStill = start + options.stillInterval;
    while (!loop.isStopped()) {
        // The session ended under us (a logout, a restarted display manager):
        // nothing more goes to the server, and the run ends as on a stop
        // signal, its views stopped, with status 0.
        if (connection && connection->isLost()) {
            log::system("zelto-saver: display %s went away", connection->name().c_str());
            endAtOnce();
        }
        const double t = RunLoop::now();
        // Reaching the deadline leaves through the orderly shutdown below, unlike a lost display.
        if (deadline >= 0 && t >= deadline) break;
        if (options.frames > 0) {
            // Counted on the view that ticked most: an earlier one may have been stopped.
            std::uint64_t ticks = 0;
            for (const auto& slot : slots) ticks = std::max(ticks, slot.view->timerTickCount());
            if (ticks >= static_cast<std::uint64_t>(options.frames)) break;
        }
        if (stills.active() && t >= nextStill) {
            writeStills();
            // The next still is counted from now rather than from the planned time, so a late pass
            // shifts later stills instead of bunching them.
            nextStill = t + options.stillInterval;
        }
        // The wait is the shortest of half a second, the time to the deadline and the time to the
        // next still. A deadline 0.2 s away with a still due in 0.7 s waits 0.2 s. The frame count
        // is checked at least every half second.
        double wait = 0.5;
        if (deadline >= 0) wait = std::min(wait, deadline - t);
        if (stills.active()) wait = std::min(wait, nextStill - t);
        // An overdue deadline or still gives a negative wait, which is raised to 0.
        loop.runOnce(std::max(wait, 0.0));
        // Presented frames go out as X requests: send them now. Presenting can
        // also read events into Xlib's queue, where the descriptor no longer
        // shows them: handle those too (keys would wait for the next event).
        if (connection && !connection->isLost()) {
            connection->flush();
            connection->processEvents();
        }
    }
    // A last round of stills is written when the loop ends by deadline, frame count or a closed
    // window; the endAtOnce paths leave without it.
    writeStills();
    stills.report();

    // Every view is stopped before any is disconnected or destroyed.
    for (auto& slot : slots)
        if (slot.view && slot.view->isAnimating()) slot.view->stopAnimation();
    for (auto& slot : slots) {
        // Handlers are cleared before the view goes, because they refer to it.
        disconnectView(*slot.window);
        slot.view.reset();
    }
    // Text copied during the run outlives it through a clipboard manager.
    Pasteboard::finishGeneral();
    // Cleared before the slots, so the stop path never walks destroyed slots.
    runningSlots = nullptr;
    slots.clear();
    // After this a stop signal no longer reaches endAtOnce through the loop.
    if (stopFd >= 0) loop.unwatch(stopFd);
    signals::serve(false);
    return 0;
}

} // namespace platform::saver::host
