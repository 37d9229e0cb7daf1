/*
 * A sheet holds its controls, finds them by tag, sizes them to fit, triggers push buttons by key
 * equivalent, and ends once. fitToContents first widens each control to its fitting width, then
 * lets the optional layout callback place them, and finally grows the content size to enclose
 * every control.
 */
#include "Saver/SheetWindow.hpp"

#include <algorithm>

namespace platform::saver {

void SheetControl::selectItem(int index) {
    // An out-of-range index is ignored and the previous selection stays.
    if (index >= 0 && index < static_cast<int>(items.size())) selectedIndex = index;
}

SheetWindow::SheetWindow(Size contentSize, std::string title)
    : contentSize_(contentSize), title_(std::move(title)) {}

SheetControl& SheetWindow::add(SheetControl control) {
    controls_.push_back(std::make_unique<SheetControl>(std::move(control)));
    // Each control sits behind its own unique_ptr, so the returned reference stays valid as more
    // controls are added.
    return *controls_.back();
}

SheetControl* SheetWindow::viewWithTag(int tag) const {
    for (const auto& control : controls_)
        if (control->tag == tag) return control.get();
    return nullptr;
}

void SheetWindow::fitToContents(const FittingWidth& fittingWidth) {
    // Widths only grow here; a control already wider than its fitting width keeps its size.
    for (const auto& control : controls_) control->frame.width = std::max(control->frame.width, fittingWidth(*control));
    if (layout_) layout_(*this, fittingWidth);
    for (const auto& control : controls_) {
        contentSize_.width = std::max(contentSize_.width, control->frame.x + control->frame.width);
        contentSize_.height = std::max(contentSize_.height, control->frame.y + control->frame.height);
    }
}

bool SheetWindow::performKeyEquivalent(const std::string& key) {
    if (key.empty()) return false;
    for (const auto& control : controls_) {
        if (control->kind != SheetControl::Kind::pushButton || control->keyEquivalent != key) continue;
        // The action may end and release the sheet's owner's reference; copy it first.
        auto action = control->action;
        if (action) action();
        return true;
    }
    return false;
}

void SheetWindow::endSheet() {
    if (ended_) return;
    ended_ = true;
    // Moving the handler out clears onEnd_ before it runs, and ended_ is already set, so a handler
    // that ends the sheet again does nothing twice.
    if (auto handler = std::move(onEnd_)) handler();
}

} // namespace platform::saver
