// zelto-viewer: the renderer in an interactive window of its own, showing the
// Earth as it is now with the imagery tiles on, for trying the view by hand.
// `zelto-viewer --help` tells what it takes and what it asks of the tile host.

#include "ZeltoViz/InteractiveView.hpp"
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/PointerInput.hpp"
#include "ZeltoViz/TileCache.hpp"
#include "ZeltoViz/ViewerScene.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Net/Http.hpp"
#include "Saver/ArgumentNumbers.hpp"
#include "Saver/OptionReader.hpp"
#include "Saver/RunLoop.hpp"
#include "Saver/X11Window.hpp"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace {

namespace numbers = platform::saver::numbers;
using zelto::TileCache;

// Written by the signal handler and read by the main loop between passes; a volatile sig_atomic_t
// is the kind of object a handler may store to.
volatile std::sig_atomic_t interrupted = 0;
// Only sets the flag, so the handler stays safe to run at any point; the loop notices it after its
// current pass and then shuts down as a window close does.
void noteSignal(int) { interrupted = 1; }

// Filled in by parseArguments; any option not given keeps the default written here.
struct Options {
    TileCache::Settings tiles;
    std::string displayName;  // empty: $DISPLAY
    int width = 1280;
    int height = 720;
    bool help = false;
};

// Shared by the help text and by the message for an unusable command line, so both show the same
// synopsis.
const std::string usageLine = "usage: zelto-viewer [--tile-host URL] [--size WIDTHxHEIGHT] [--display NAME]\n";
// The wording that numbers::refusal quotes after a --tile-host value that platform::net::isWebURL
// rejects.
const std::string hostTaken = "an http:// or https:// address with a host";

// "%g" of a float, for the numbers the help quotes.
std::string number(double value) {
    // "%g" prints at most six significant digits plus exponent and sign, so 32 bytes hold any
    // double, and snprintf would cut the text short rather than overrun; for example 0.5 gives
    // "0.5" and 120.0 gives "120".
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The help takes its numbers, paths and example address from the same constants that the tile
// cache, pointer input and camera configuration hold, so the text follows them when they change.
std::string help() {
    const std::string host(TileCache::defaultServiceBase);
    // The text below quotes this tile as zoom 3, row 2, column 4, so these braces and that
    // sentence must be changed together.
    const zelto::TileCoordinate example{3, 4, 2};  // central Europe
    const auto& camera = zelto::SatelliteClassification::shared().cameraConfig;
    // Has no value when no cache directory can be worked out; then the "(here ...)" line is left
    // out.
    const auto cacheNow = TileCache::defaultCacheDirectory();
    std::string text = usageLine;
    text += "       zelto-viewer --help\n"
            "\n"
            "Shows the Earth as it is now (turned, lit by the Sun, the Sun and the Moon in their\n"
            "places) in a window, with satellite imagery laid over it.\n"
            "\n"
            "  --tile-host URL      scheme and host of the imagery service, http:// or https://\n"
            "                       (a path after the host is kept); default " + host + "\n"
            "  --size WIDTHxHEIGHT  size of the window in pixels, each from 1 to " + std::to_string(numbers::largestSide) +
            " (default 1280x720)\n"
            "  --display NAME       the X display to use instead of $DISPLAY\n"
            "  --help, -h           show this text\n"
            "Options take one dash or two.\n"
            "\n"
            "The imagery: for each tile the viewer asks\n"
            "  URL" + std::string(TileCache::tilePath) + "ZOOM/ROW/COLUMN\n"
            "the row (y, counted from the north edge) before the column (x, counted eastwards from\n"
            "180 degrees west), each from 0 to 2^ZOOM - 1; for zoom 3, row 2, column 4 (central Europe):\n"
            "  " + TileCache::tileAddress(host, example) + "\n"
            "An answer with status 200 holds the tile's image: JPEG or PNG, 256x256 pixels of a\n"
            "Web-Mercator tile as the default host sends them (any size up to " +
            std::to_string(TileCache::maxImageDimension) + " is stretched\n"
            "over the tile). A host that orders the column before the row gives the wrong tiles.\n"
            "A tile that cannot be had is asked for again after " + number(TileCache::firstRetryDelay) +
            " s, then after twice as long\neach time, up to " + number(TileCache::maxRetryDelay) + " s.\n"
            "Tiles are kept on disk as ZOOM/COLUMN/ROW.jpg (the column first) in\n"
            "  ${XDG_CACHE_HOME:-~/.cache}/" + std::string(TileCache::cacheFolder) + "\n";
    if (cacheNow) text += "(here " + (*cacheNow / TileCache::diskCacheName(example)).string() + " for that tile)\n";
    text += "and read from there before the host is asked.\n"
            "\n"
            "The mouse:\n"
            "  drag with the left or right button  turns the globe with the pointer; the closer in,\n"
            "                                      the smaller the turn for a pixel\n"
            "  wheel up (away from you) / down     zooms in / out, in steps that grow with the\n"
            "                                      height; a step in goes at most half of the way\n"
            "                                      to the surface\n"
            "  pinch on a touchpad                 spreading zooms in, closing zooms out (a change\n"
            "                                      of scale of " + number(1.0 / zelto::PointerInput::magnificationZoomScale) +
            " is one wheel step)\n"
            "The eye stays " + number(camera.minDistance) + " to " + number(camera.maxDistance) +
            " Earth radii from the Earth's centre.\n"
            "\n"
            "It ends when its window is closed, on Ctrl-C (SIGINT) or SIGTERM, or when the display\n"
            "goes away, with status 0; status 1 when the display, a window or OpenGL 4.5 cannot be\n"
            "had, 2 for a command line it cannot use.\n";
    return text;
}

// The options, or why they cannot be used.
std::variant<Options, std::string> parseArguments(const std::vector<std::string>& arguments) {
    // Stops at the first problem and returns its reason. A repeated option overwrites the earlier
    // value, so the last one wins.
    Options options;
    platform::saver::OptionReader reader(arguments);
    while (reader.next()) {
        const std::string& name = reader.name();
        // The comparisons below use the one-dash spelling, which matches either spelling on the
        // command line; messages quote `name` as it was typed.
        const std::string option = reader.option();
        // Help returns at once without reading further, so "--help --bogus" shows the help, while
        // "--bogus --help" fails on the first option.
        if (reader.asksForHelp()) {
            options.help = true;
            return options;
        } else if (option == "-tile-host") {
            auto text = reader.value();
            // A missing value reaches refusal as an empty optional, so it gets the same kind of
            // message as a bad one.
            if (!text || !platform::net::isWebURL(*text)) return numbers::refusal(name, text, hostTaken);
            options.tiles.serviceBase = *text;
        } else if (option == "-display") {
            auto text = reader.value();
            if (!text) return name + " needs a display name";
            options.displayName = *text;
        } else if (option == "-size") {
            auto text = reader.value();
            // A missing value and an unparsable one both end as nullopt. The help promises each
            // side from 1 to numbers::largestSide.
            auto size = text ? numbers::size(*text) : std::nullopt;
            if (!size) return numbers::refusal(name, text, numbers::sizeTaken());
            // Unpacks the parsed pair into width then height; "800x600" gives width 800 and height
            // 600.
            std::tie(options.width, options.height) = *size;
        } else {
            // Anything not matched above, positional words included, ends parsing with this reason
            // and exit status 2.
            return "unknown option " + name;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Skips the program name; with no arguments the vector is empty and the defaults stand.
    auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "zelto-viewer: %s\n%s(zelto-viewer --help tells more)\n", reason->c_str(),
                     usageLine.c_str());
        return 2;
    }
    auto& options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(help().c_str(), stdout);
        return 0;
    }

    // Installed only after parsing, so help and refusals return before any handler or window
    // exists.
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
    platform::dispatch::markMainThread();
    // Up to 64 tiles load at once, each on a thread of its own. With an
    // allocator arena a thread, every arena kept the high mark of its own
    // decode buffers, some 170 MB in all once the tile cache turned over;
    // two arenas share the freed buffers among the loads.
    mallopt(M_ARENA_MAX, 2);

    platform::saver::RunLoop loop;
    auto connection = platform::saver::X11Connection::open(options.displayName);
    if (!connection) {
        std::fprintf(stderr, "zelto-viewer: cannot open the display\n");
        return 1;
    }
    loop.watch(connection->fd(), [&] { connection->processEvents(); });
    auto window = platform::saver::X11Window::create(connection, "Zelto",
                                                     {double(options.width), double(options.height)});
    // A window that cannot be made leaves no device either, so that case ends with this same
    // message and status 1.
    auto device = window ? window->makeDevice() : nullptr;
    if (!device) {
        std::fprintf(stderr, "zelto-viewer: no OpenGL 4.5 core context for the window\n");
        return 1;
    }
    auto renderer = zelto::MetalRenderer::make(device, options.tiles);
    // Ends with status 1 and prints nothing of its own here.
    if (!renderer) return 1;
    renderer->tilesEnabled = true;
    zelto::ViewerScene scene(*renderer);
    // The renderer holds a reference to `scene`, so the renderer must stop using it before `scene`
    // is destroyed; see the resets at the end.
    renderer->onFrame = [&scene] { scene.frame(); };

    auto view = zelto::InteractiveView::make(*window, *renderer, loop);
    if (!view) {
        std::fprintf(stderr, "zelto-viewer: no surface on the window\n");
        return 1;
    }
    // Closing the window stops the loop, and main then returns 0.
    window->onClosed = [&] { loop.stop(); };
    // Three ways out, each with status 0: the loop stopped by the window close, a caught SIGINT or
    // SIGTERM, or a lost display.
    while (!loop.isStopped() && !interrupted) {
        if (connection->isLost()) {
            std::fprintf(stderr, "zelto-viewer: the display went away\n");
            break;
        }
        // A single pass per iteration lets the flag and the connection be checked again between
        // passes.
        loop.runOnce(0.1);
        // Presented frames go out as X requests: send them now. Events that
        // other calls on the connection read in stay queued without the
        // descriptor showing them.
        connection->flush();
        connection->processEvents();
    }
    // Destroyed explicitly and in this order. Left to scope, `scene`, declared after the renderer,
    // would be destroyed before it while onFrame still refers to it. The view, made from the
    // renderer, goes first.
    view.reset();
    renderer.reset();
    return 0;
}
