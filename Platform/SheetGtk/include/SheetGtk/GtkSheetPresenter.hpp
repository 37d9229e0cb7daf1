#pragma once

#include "Saver/SheetWindow.hpp"

#include <memory>
#include <string>

namespace platform::sheetgtk {

// Shows the settings window as a GTK 3 window with absolute layout on the
// X display (empty: $DISPLAY) and runs until the sheet ends. The controls'
// state follows the user; Return and Escape click the buttons that carry
// them as key equivalents, and closing the window counts as Escape.
// The process locale is left as it is (GTK would set the user's).
// Returns 0, or 1 when the display cannot be opened. Main thread only.
int presentSheet(std::shared_ptr<saver::SheetWindow> sheet, const std::string& displayName);

} // namespace platform::sheetgtk
