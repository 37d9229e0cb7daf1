#pragma once

#include "Saver/ScreenSaverView.hpp"
#include "Saver/SheetWindow.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The host program's side of the screen-saver framework: it reads the
// xscreensaver hack conventions from the command line, makes the windows,
// creates the views, starts them and drives them from one run loop.
namespace platform::saver::host {

enum class Mode {
    window,    // a top-level window of our own (-window)
    windowId,  // a window we are given (-window-id, $XSCREENSAVER_WINDOW, -root)
    root,      // the root window (-root without $XSCREENSAVER_WINDOW)
    headless,  // offscreen, no display
};

struct Options {
    Mode mode = Mode::headless;
    unsigned long windowId = 0;
    std::string displayName;  // empty: $DISPLAY
    int width = 1280;         // own window and headless views
    int height = 720;
    double seconds = -1;      // run time; negative: until a signal (or the window closes)
    long frames = -1;         // animation ticks of the busiest view; negative: no limit
    std::string stillsFolder; // headless: where the PNG stills go (none when empty)
    double stillInterval = 1.0;
    // One entry per view, in creation and start order: true for a preview.
    std::vector<bool> views{false};
    // --configure: show the settings window instead of running.
    bool configure = false;
    // --help or -h: print the usage and end; the rest of the line is not read.
    bool help = false;
};

// The environment the command line is read against.
struct Environment {
    std::optional<std::string> xscreensaverWindow;  // $XSCREENSAVER_WINDOW
    std::optional<std::string> display;             // $DISPLAY
    static Environment current();
};

// Options from the arguments (without the program name), or the reason they
// cannot be used. Without a mode option: $XSCREENSAVER_WINDOW when set,
// else a window of our own when there is a display, else headless.
std::variant<Options, std::string> parseArguments(const std::vector<std::string>& arguments,
                                                  const Environment& environment);

std::string usage();

using ViewFactory = std::function<std::unique_ptr<ScreenSaverView>(Rect frame, bool isPreview, Window& window)>;
// Shows a settings window on the display (empty: $DISPLAY) until it ends;
// returns the process status.
using SheetPresenter = std::function<int(std::shared_ptr<SheetWindow> sheet, const std::string& displayName)>;

// Runs the views until the time or frame limit, a closed window, or SIGTERM
// or SIGINT (which stop the started views and end the process with status 0
// within a second; before the views run, at once). The signals are taken
// over here (signals::takeOver) unless main() did so first, as it should:
// then no signal finds the program without its handling.
// With `configure` set, makes one preview view offscreen and presents its
// settings window through `presentSheet` instead; a stop signal then ends
// the process at once (status 0), as the window stores nothing until OK.
int run(const Options& options, const ViewFactory& makeView, const SheetPresenter& presentSheet = {});

// Lets a view follow the window it is shown in: each size change of the
// window becomes the view's frame-size change, and keys typed in a window of
// our own reach the view. disconnectView() undoes it before the view goes.
void connectView(Window& window, ScreenSaverView& view);
void disconnectView(Window& window);

// Writes an RGBA picture (rows top to bottom) as an opaque PNG, replacing
// whatever stands at the path (a link is replaced, never written through).
// False, errno set, when it cannot be written.
bool writePNG(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

} // namespace platform::saver::host
