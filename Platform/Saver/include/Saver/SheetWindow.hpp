#pragma once

#include "Saver/Window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::saver {

// The system font at a size in points (pixels at scale 1).
struct SystemFont {
    double size = 13;
    bool medium = false;
};

// One control of a settings window. Frames are in points with the origin at
// the bottom left of the window's content, as the saver's code lays them out.
struct SheetControl {
    enum class Kind { label, popUpButton, checkBox, pushButton };

    Kind kind = Kind::label;
    Rect frame;
    SystemFont font;
    int tag = 0;
    // Label text, check box or button title.
    std::string title;
    // Pop-up button: its items and the one selected (-1: none).
    std::vector<std::string> items;
    int selectedIndex = -1;
    // Check box state.
    bool on = false;
    // Push button: what a click does, and the key that clicks it ("\r", "\x1b").
    std::function<void()> action;
    std::string keyEquivalent;

    // Buttons in the toolkit's sense: check boxes and push buttons.
    bool isButton() const { return kind == Kind::checkBox || kind == Kind::pushButton; }
    // Selects an item; an index out of range is ignored.
    void selectItem(int index);
};

// The toolkit-free model of a screen saver's settings window: its title,
// content size and controls. A window toolkit presents it and writes the
// user's changes back into the controls; the saver reads them there, so the
// logic runs and is tested without a display. Main thread only.
class SheetWindow {
public:
    SheetWindow(Size contentSize, std::string title);

    const std::string& title() const { return title_; }
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }

    // The width a control needs to show its text whole, in points, as the
    // toolkit draws it in the font in use.
    using FittingWidth = std::function<double(const SheetControl&)>;
    // The owner's rule for placing its controls once their needs are known.
    using Layout = std::function<void(SheetWindow&, const FittingWidth&)>;
    void setLayout(Layout layout) { layout_ = std::move(layout); }
    // Run by the presenter before it shows the window: every control widens
    // to what its text needs, the owner's layout (if any) places them, and
    // the content grows to hold every frame.
    void fitToContents(const FittingWidth& fittingWidth);

    // Adds a control; the reference stays valid for the window's life.
    SheetControl& add(SheetControl control);
    const std::vector<std::unique_ptr<SheetControl>>& controls() const { return controls_; }
    SheetControl* viewWithTag(int tag) const;

    // Clicks the push button whose key equivalent is `key`; false when none has it.
    bool performKeyEquivalent(const std::string& key);

    // Ends the sheet: the presenter closes the window. Only the first call counts.
    void endSheet();
    bool isEnded() const { return ended_; }
    void setEndHandler(std::function<void()> handler) { onEnd_ = std::move(handler); }

private:
    Size contentSize_;
    std::string title_;
    std::vector<std::unique_ptr<SheetControl>> controls_;
    bool ended_ = false;
    std::function<void()> onEnd_;
    Layout layout_;
};

} // namespace platform::saver
