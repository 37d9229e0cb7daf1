/*
 * Checks a sheet window's control list without showing it. Key equivalents click buttons and the
 * end handler runs once. Added controls keep stable references and are found by tag. fitToContents
 * widens controls with a measure, then calls the owner's layout with the same measure and grows
 * the content size to fit.
 */
#include "Saver/SheetWindow.hpp"

#include <gtest/gtest.h>

namespace {

using platform::saver::SheetControl;
using platform::saver::SheetWindow;

// Builds a push button that clicks when its key equivalent is typed.
SheetControl button(std::string key, std::function<void()> action) {
    SheetControl control;
    control.kind = SheetControl::Kind::pushButton;
    control.keyEquivalent = std::move(key);
    control.action = std::move(action);
    return control;
}

TEST(SheetWindow, KeyEquivalentsClickTheirButtonsAndTheSheetEndsOnce) {
    SheetWindow window({340, 344}, "Settings");
    std::vector<std::string> clicked;
    window.add(button("\r", [&] { clicked.push_back("ok"); window.endSheet(); }));
    window.add(button("\x1b", [&] { clicked.push_back("cancel"); window.endSheet(); }));
    int ends = 0;
    window.setEndHandler([&] { ++ends; });

    // A key with no button, or an empty one, returns false and clicks nothing.
    EXPECT_FALSE(window.performKeyEquivalent("q"));
    EXPECT_FALSE(window.performKeyEquivalent(""));
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(window.performKeyEquivalent("\x1b"));
    EXPECT_TRUE(window.performKeyEquivalent("\r"));
    EXPECT_EQ(clicked, (std::vector<std::string>{"cancel", "ok"}));
    EXPECT_TRUE(window.isEnded());
    // Both buttons call endSheet, yet the end handler runs only for the first.
    EXPECT_EQ(ends, 1);
}

TEST(SheetWindow, ControlsKeepTheirPlaceAndTagsFindThem) {
    SheetWindow window({100, 50}, "Settings");
    SheetControl popup;
    popup.kind = SheetControl::Kind::popUpButton;
    popup.items = {"a", "b"};
    // The returned reference must stay valid after 21 more adds, so controls are not moved when
    // the list grows.
    auto& added = window.add(popup);
    SheetControl box;
    box.kind = SheetControl::Kind::checkBox;
    box.tag = 7;
    for (int i = 0; i < 20; ++i) window.add(SheetControl{});
    window.add(box);
    added.selectItem(1);
    // With two items, indices 5 and -1 are ignored and the selection stays at 1.
    added.selectItem(5);
    added.selectItem(-1);
    EXPECT_EQ(window.controls().front()->selectedIndex, 1);
    ASSERT_NE(window.viewWithTag(7), nullptr);
    EXPECT_TRUE(window.viewWithTag(7)->isButton());
    EXPECT_EQ(window.viewWithTag(8), nullptr);
}

TEST(SheetWindow, FittingWidensControlsThenRunsTheOwnersLayout) {
    SheetWindow window({100, 50}, "Settings");
    SheetControl wide, narrow;
    wide.title = "a long text";
    wide.frame = {10, 10, 40, 20};
    narrow.title = "ok";
    narrow.frame = {10, 30, 40, 20};
    auto& first = window.add(wide);
    auto& second = window.add(narrow);
    // Ten units per character: "a long text" has 11 characters and measures 110, "ok" measures 20.
    const auto fit = [](const SheetControl& control) { return 10.0 * static_cast<double>(control.title.size()); };

    // No layout of its own: controls only widen, never shrink, and the
    // content grows to hold them.
    window.fitToContents(fit);
    // 110 exceeds 40, so the first control widens. 20 is below 40, so the second keeps its width.
    // Content width becomes x 10 + 110 = 120, and height stays 50 because the second control ends
    // at 30 + 20.
    EXPECT_EQ(first.frame.width, 110);
    EXPECT_EQ(second.frame.width, 40);
    EXPECT_EQ(window.contentSize().width, 120);
    EXPECT_EQ(window.contentSize().height, 50);

    // The owner's layout sees the widened frames and the same measure.
    std::vector<double> seen;
    window.setLayout([&](SheetWindow& sheet, const SheetWindow::FittingWidth& measure) {
        for (const auto& control : sheet.controls()) seen.push_back(measure(*control));
        second.frame.x = first.frame.x + first.frame.width;
    });
    window.fitToContents(fit);
    // The measure still reports fitting widths, 110 and 20, not frame widths.
    EXPECT_EQ(seen, (std::vector<double>{110, 20}));
    EXPECT_EQ(second.frame.x, 120);
    // The second control moves to x 120; with width 40 its right edge sets the content width to
    // 160.
    EXPECT_EQ(window.contentSize().width, 160);
}

} // namespace
