// The screen-saver host program: xscreensaver hack conventions, or headless.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "Log/Log.hpp"
#include "Saver/Host.hpp"
#include "Saver/StopSignals.hpp"
#include "SheetGtk/GtkSheetPresenter.hpp"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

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

    const auto viewOptions = zelto::ZeltoScreenSaverView::programOptions();

    return host::run(options, [&](platform::saver::Rect frame, bool isPreview, platform::saver::Window& window) {
        return std::make_unique<zelto::ZeltoScreenSaverView>(frame, isPreview, &window, viewOptions);
    }, platform::sheetgtk::presentSheet);
}
