// zelto-startup-probe: runs like zelto-saver (same arguments, same view and
// host loop) and, at the end of the first tick whose frame was drawn with
// satellites, prints "first-frame-with-satellites N" (N = satellites drawn)
// to standard output and ends the run as SIGTERM would.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "ZeltoViz/SatelliteExtrapolator.hpp"

#include "Gpu/Device.hpp"
#include "Saver/Host.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

class ProbeView : public zelto::ZeltoScreenSaverView {
public:
    using ZeltoScreenSaverView::ZeltoScreenSaverView;

    void animateOneFrame() override {
        ZeltoScreenSaverView::animateOneFrame();
        if (reported_ || viewModel() == nullptr) return;
        auto& renderer = viewModel()->renderer();
        const int drawn = renderer.extrapolator().instanceCount();
        if (drawn <= 0) return;
        // The frame counts once the GPU has finished it.
        if (renderer.device()) renderer.device()->waitIdle();
        reported_ = true;
        std::printf("first-frame-with-satellites %d\n", drawn);
        std::fflush(stdout);
        std::raise(SIGTERM);
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char** argv) {
    namespace host = platform::saver::host;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = host::parseArguments(arguments, host::Environment::current());
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "zelto-startup-probe: %s\n%s", error->c_str(), host::usage().c_str());
        return 2;
    }
    const auto& options = std::get<host::Options>(parsed);

    const auto viewOptions = zelto::ZeltoScreenSaverView::programOptions();
    return host::run(options, [&](platform::saver::Rect frame, bool isPreview, platform::saver::Window& window) {
        return std::make_unique<ProbeView>(frame, isPreview, &window, viewOptions);
    });
}
