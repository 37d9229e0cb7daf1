// The settings window of ZeltoScreenSaverView: built from the stored values,
// read back by OK, dropped by Cancel. Toolkit-free: a presenter shows the
// window and writes the user's changes into its controls.
#include "ZeltoScreensaver/ConfigureSheet.hpp"
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace zelto {

namespace configuresheet {

// Compares each choice's speed for exact float equality and takes the first match, so a stored
// speed that is not one of the choices selects fallbackSpeedIndex rather than the nearest choice.
int speedIndex(float speed) {
    for (std::size_t i = 0; i < speedChoices.size(); ++i)
        if (speedChoices[i].speed == speed) return static_cast<int>(i);
    return fallbackSpeedIndex;
}

} // namespace configuresheet

namespace {

using platform::saver::Rect;
using platform::saver::SheetControl;
using platform::saver::SheetWindow;
using platform::saver::SystemFont;

// Bold 13-point static text, used for the two section headings.
SheetControl label(std::string text, Rect frame) {
    SheetControl control;
    control.kind = SheetControl::Kind::label;
    control.title = std::move(text);
    control.frame = frame;
    control.font = SystemFont{13, true};
    return control;
}

// The font size differs by use: 12 for the group rows, 11 for the debug box.
SheetControl checkBox(std::string title, Rect frame, double fontSize, bool on) {
    SheetControl control;
    control.kind = SheetControl::Kind::checkBox;
    control.title = std::move(title);
    control.frame = frame;
    control.font = SystemFont{fontSize, false};
    control.on = on;
    return control;
}

// The key is the button's key equivalent: OK gets Return and Cancel gets Escape below, so those
// keys trigger the actions.
SheetControl pushButton(std::string title, Rect frame, std::string key, std::function<void()> action) {
    SheetControl control;
    control.kind = SheetControl::Kind::pushButton;
    control.title = std::move(title);
    control.frame = frame;
    control.font = SystemFont{13, false};
    control.keyEquivalent = std::move(key);
    control.action = std::move(action);
    return control;
}

// The controls whose places depend on the widths of texts.
struct FittedControls {
    // These point into the window's controls through the references add returns; the layout lambda
    // copies this struct, so they must still address those controls whenever the layout runs.
    SheetControl* speedLabel = nullptr;
    SheetControl* speedPopup = nullptr;
    // Index 0 holds the first column of group boxes, index 1 the second.
    std::vector<SheetControl*> columns[2];
    SheetControl* debugBox = nullptr;
    std::vector<SheetControl*> buttons;
};

// Fits the window to its texts as the toolkit measures them: the pop-up
// moves right when its label would reach it, the second column of groups
// when a name of the first would, the window widens to hold what moved, and
// the buttons keep their corner. With texts that fit, nothing moves.
void fitToTexts(SheetWindow& window, const FittedControls& c, const SheetWindow::FittingWidth& fit) {
    // The layout's columns, gaps and the right margins its frames leave.
    constexpr double left = 30, right = 180, columnGap = 12, labelGap = 5;
    constexpr double columnMargin = 10, popupMargin = 25, debugMargin = 16;
    // Kept so the buttons can shift by exactly how much the window grows.
    const double oldWidth = window.contentSize().width;
    auto& popup = c.speedPopup->frame;
    // The pop-up only ever moves right: a label at x 20 measuring 150 needs 20 + 150 + 5 = 175,
    // past 165, so the pop-up moves to 175.
    popup.x = std::max(popup.x, c.speedLabel->frame.x + fit(*c.speedLabel) + labelGap);
    double firstNeeds = 0, secondNeeds = 0;
    for (const auto* box : c.columns[0]) firstNeeds = std::max(firstNeeds, fit(*box));
    for (const auto* box : c.columns[1]) secondNeeds = std::max(secondNeeds, fit(*box));
    // The second column starts at 180 or later: a first-column name measuring 160 gives 30 + 160 +
    // 12 = 202.
    const double x = std::max(right, left + firstNeeds + columnGap);
    const auto& debug = c.debugBox->frame;
    // The new width is never below the old one; it is the widest need among the second column, the
    // pop-up and the debug box, each with its margin.
    const double newWidth = std::max({oldWidth, x + secondNeeds + columnMargin, popup.x + popup.width + popupMargin,
                                      debug.x + debug.width + debugMargin});
    for (auto* box : c.columns[0]) box->frame.width = x - left;
    for (auto* box : c.columns[1]) {
        box->frame.x = x;
        box->frame.width = newWidth - columnMargin - x;
    }
    // The buttons move by the growth, keeping their distance from the right edge; when nothing
    // grew, the shift is 0.
    for (auto* button : c.buttons) button->frame.x += newWidth - oldWidth;
    window.setContentSize({newWidth, window.contentSize().height});
}

} // namespace

// Always offers a sheet; each query is logged.
bool ZeltoScreenSaverView::hasConfigureSheet() const {
    platform::log::system("ZeltoScreensaver: hasConfigureSheet queried → true");
    return true;
}

std::shared_ptr<platform::saver::SheetWindow> ZeltoScreenSaverView::configureSheet() {
    platform::dispatch::requireMainThread("ZeltoScreenSaverView");
    platform::log::system("ZeltoScreensaver: configureSheet requested");
    // While a sheet is open, the same window and controls are returned rather than a second one.
    if (configWindow_) return configWindow_;
    namespace sheet = configuresheet;

    // May be null; storedTimeWarp and loadEnabledGroups then give the default speed and all
    // groups.
    auto defaults = openDefaults();
    // Registers the default first; an unusable stored speed shows the default.
    const float speed = storedTimeWarp(defaults.get());
    const SatelliteGroupSet enabled = loadEnabledGroups(defaults.get());

    const auto& groups = SatelliteGroupDefinition::allCases();
    // Groups with an index below rows fill the first column; the rest fill the second.
    const std::size_t rows = sheet::groupRows(groups.size());
    const double H = sheet::height(groups.size());
    auto window = std::make_shared<platform::saver::SheetWindow>(platform::saver::Size{sheet::width, H},
                                                                 std::string(sheet::title));

    // Frames are bottom-up: y starts 36 below the top and drops row by row, while the debug box
    // and the buttons sit near the bottom.
    double y = H - 36;
    FittedControls fitted;
    fitted.speedLabel = &window->add(label("Simulation Speed:", {20, y, 140, 20}));
    SheetControl popup;
    popup.kind = SheetControl::Kind::popUpButton;
    popup.frame = {165, y - 4, 150, 28};
    popup.font = SystemFont{13, false};
    for (const auto& choice : sheet::speedChoices) popup.items.emplace_back(choice.title);
    popup.selectItem(sheet::speedIndex(speed));
    // A pointer into the window, cleared again in endConfigureSheet.
    speedPopup_ = &window->add(std::move(popup));
    fitted.speedPopup = speedPopup_;

    y -= 56;
    window->add(label("Satellite Groups:", {20, y, 160, 20}));
    groupCheckboxes_.clear();
    const double y0 = y - 6;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool firstColumn = i < rows;
        const std::size_t row = firstColumn ? i : i - rows;
        // Row r sits at y0 - 22·(r + 1); with rows = 5, group 6 is row 1 of the second column, at
        // x 180 and y0 - 44.
        const Rect frame{firstColumn ? 30.0 : 180.0, y0 - 22.0 * static_cast<double>(row + 1), 150, 22};
        auto& box = window->add(
            checkBox(std::string(groups[i].displayName()), frame, 12, enabled.count(groups[i]) > 0));
        // Keyed by raw value, the key configOK looks the boxes up by.
        groupCheckboxes_[std::string(groups[i].rawValue())] = &box;
        fitted.columns[firstColumn ? 0 : 1].push_back(&box);
    }

    auto debug = checkBox("Debug Overlay (or press 'd' twice)", {16, 64, 308, 20}, 11, debugActive_);
    // The tag is how configOK finds this box again through viewWithTag.
    debug.tag = sheet::debugCheckboxTag;
    fitted.debugBox = &window->add(std::move(debug));

    fitted.buttons.push_back(&window->add(pushButton("OK", {230, 16, 90, 32}, "\r", [this] { configOK(); })));
    fitted.buttons.push_back(&window->add(pushButton("Cancel", {130, 16, 90, 32}, "\x1b", [this] { configCancel(); })));
    // The presenter calls this with its text measurer, so the window fits the texts the toolkit
    // actually draws.
    window->setLayout([fitted](SheetWindow& sheet, const SheetWindow::FittingWidth& fit) {
        fitToTexts(sheet, fitted, fit);
    });

    configWindow_ = window;
    return window;
}

void ZeltoScreenSaverView::configOK() {
    platform::dispatch::requireMainThread("ZeltoScreenSaverView");
    namespace sheet = configuresheet;
    // With no pop-up or an out-of-range selection, the fallback speed is used.
    int index = speedPopup_ ? speedPopup_->selectedIndex : sheet::fallbackSpeedIndex;
    if (index < 0 || index >= static_cast<int>(sheet::speedChoices.size())) index = sheet::fallbackSpeedIndex;
    const float speed = sheet::speedChoices[static_cast<std::size_t>(index)].speed;

    auto defaults = openDefaults();
    if (defaults) defaults->set(std::string(sheet::timeWarpKey), speed);

    std::vector<std::string> selected;
    // Walks the groups table, so the stored list keeps that table's order and not the map's key
    // order.
    for (const auto& group : SatelliteGroupDefinition::allCases()) {
        const auto it = groupCheckboxes_.find(std::string(group.rawValue()));
        if (it != groupCheckboxes_.end() && it->second->on) selected.emplace_back(group.rawValue());
    }
    // No group at all would show an empty sky: take them all.
    if (selected.empty())
        for (const auto& group : SatelliteGroupDefinition::allCases()) selected.emplace_back(group.rawValue());
    if (defaults) defaults->set(std::string(sheet::enabledGroupsKey), selected);

    if (configWindow_) {
        // Without the window or its debug box, the debug flag is left as it was and is not stored.
        const auto* debug = configWindow_->viewWithTag(sheet::debugCheckboxTag);
        if (debug != nullptr && debug->isButton()) {
            debugActive_ = debug->on;
            if (defaults) defaults->set(std::string(sheet::debugKey), debugActive_);
            debugActiveChanged();
        }
    }

    // A single synchronize writes all three keys; a failure is only logged, and the values below
    // are still applied.
    if (defaults && !defaults->synchronize())
        platform::log::system("ZeltoScreensaver: settings could not be written to %s", defaults->path().c_str());

    if (viewModel_) {
        viewModel_->clock().setTimeWarp(static_cast<double>(speed));
        SatelliteGroupSet groups;
        // Raw values that fromRawValue rejects are dropped.
        for (const auto& raw : selected)
            if (auto group = SatelliteGroupDefinition::fromRawValue(raw)) groups.insert(*group);
        viewModel_->enabledGroups = std::move(groups);
    }
    endConfigureSheet();
}

void ZeltoScreenSaverView::configCancel() {
    platform::dispatch::requireMainThread("ZeltoScreenSaverView");
    endConfigureSheet();
}

// Does nothing when no sheet is open, so a second end after OK or Cancel is harmless.
void ZeltoScreenSaverView::endConfigureSheet() {
    if (!configWindow_) return;
    // The presenter may hold the last other reference; keep the window alive
    // until it has been told to close.
    auto window = std::move(configWindow_);
    // The pointers into the window are cleared before it closes, so none outlives its control.
    speedPopup_ = nullptr;
    groupCheckboxes_.clear();
    window->endSheet();
}

} // namespace zelto
