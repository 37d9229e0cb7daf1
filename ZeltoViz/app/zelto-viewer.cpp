// zelto-viewer: the renderer in an interactive window of its own, showing the
// Earth as it is now with the imagery tiles on, for trying the view by hand.
// Drag to turn the globe, use the wheel (or a pinch) to zoom.
//
//   zelto-viewer [--tile-host URL] [--size WIDTHxHEIGHT] [--display NAME]

#include "ZeltoViz/InteractiveView.hpp"
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/TileCache.hpp"
#include "ZeltoViz/ViewerScene.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Saver/ArgumentNumbers.hpp"
#include "Saver/RunLoop.hpp"
#include "Saver/X11Window.hpp"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

namespace {

volatile std::sig_atomic_t interrupted = 0;
void noteSignal(int) { interrupted = 1; }

int usage() {
    std::fprintf(stderr, "usage: zelto-viewer [--tile-host URL] [--size WIDTHxHEIGHT] [--display NAME]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    platform::dispatch::markMainThread();
    // Up to 64 tiles load at once, each on a thread of its own. With an
    // allocator arena a thread, every arena kept the high mark of its own
    // decode buffers, some 170 MB in all once the tile cache turned over;
    // two arenas share the freed buffers among the loads.
    mallopt(M_ARENA_MAX, 2);
    zelto::TileCache::Settings tiles;
    std::string displayName;
    int width = 1280, height = 720;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--tile-host" || arg == "-tile-host") && hasValue) {
            tiles.serviceBase = argv[++i];
        } else if ((arg == "--display" || arg == "-display") && hasValue) {
            displayName = argv[++i];
        } else if ((arg == "--size" || arg == "-size") && hasValue) {
            const auto size = platform::saver::numbers::size(argv[++i]);
            if (!size) return usage();
            std::tie(width, height) = *size;
        } else {
            return usage();
        }
    }

    platform::saver::RunLoop loop;
    auto connection = platform::saver::X11Connection::open(displayName);
    if (!connection) {
        std::fprintf(stderr, "zelto-viewer: cannot open the display\n");
        return 1;
    }
    loop.watch(connection->fd(), [&] { connection->processEvents(); });
    auto window = platform::saver::X11Window::create(connection, "Zelto", {double(width), double(height)});
    auto device = window ? window->makeDevice() : nullptr;
    if (!device) {
        std::fprintf(stderr, "zelto-viewer: no OpenGL 4.5 core context for the window\n");
        return 1;
    }
    auto renderer = zelto::MetalRenderer::make(device, tiles);
    if (!renderer) return 1;
    renderer->tilesEnabled = true;
    zelto::ViewerScene scene(*renderer);
    renderer->onFrame = [&scene] { scene.frame(); };

    auto view = zelto::InteractiveView::make(*window, *renderer, loop);
    if (!view) {
        std::fprintf(stderr, "zelto-viewer: no surface on the window\n");
        return 1;
    }
    window->onClosed = [&] { loop.stop(); };
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
    while (!loop.isStopped() && !interrupted) {
        if (connection->isLost()) {
            std::fprintf(stderr, "zelto-viewer: the display went away\n");
            break;
        }
        loop.runOnce(0.1);
        // Presented frames go out as X requests: send them now. Events that
        // other calls on the connection read in stay queued without the
        // descriptor showing them.
        connection->flush();
        connection->processEvents();
    }
    view.reset();
    renderer.reset();
    return 0;
}
