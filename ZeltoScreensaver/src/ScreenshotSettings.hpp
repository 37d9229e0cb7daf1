#pragma once

#include "ZeltoScreensaver/ScreensaverViewModel.hpp"

#include "Saver/Defaults.hpp"

#include <string>

namespace zelto {

// The screenshot keys of the standard user defaults. A stored value that is
// not a number, not finite or out of its range leaves the default in place.
struct ScreenshotSettings {
    bool enabled = false;
    ScreensaverViewModel::ScreenshotParams params;

    // Nothing but the switch is read while it is off; no store, no mode.
    static ScreenshotSettings read(const platform::saver::Defaults* defaults);
    // "2026-04-10 12:00:00 +0000".
    static std::string describe(Date date);
    // For --help: a line for each key, its meaning, unit, range and default,
    // each line starting with `indent`.
    static std::string help(const std::string& indent);
};

} // namespace zelto
