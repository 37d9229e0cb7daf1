// The screen-saver host program: xscreensaver hack conventions, or headless.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"


#include "Saver/Host.hpp"
#include "SheetGtk/GtkSheetPresenter.hpp"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv) {
    namespace host = platform::saver::host;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = host::parseArguments(arguments, host::Environment::current());
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "zelto-saver: %s\n%s", error->c_str(), host::usage().c_str());
        return 2;
    }
    const auto& options = std::get<host::Options>(parsed);
    if (options.help) {
        std::fputs(host::usage().c_str(), stdout);
        return 0;
    }

    const auto viewOptions = zelto::ZeltoScreenSaverView::programOptions();

    return host::run(options, [&](platform::saver::Rect frame, bool isPreview, platform::saver::Window& window) {
        return std::make_unique<zelto::ZeltoScreenSaverView>(frame, isPreview, &window, viewOptions);
    }, platform::sheetgtk::presentSheet);
}
