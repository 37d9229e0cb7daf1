#include "Saver/SheetWindow.hpp"

#include <gtest/gtest.h>

namespace {

using platform::saver::SheetControl;
using platform::saver::SheetWindow;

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

    EXPECT_FALSE(window.performKeyEquivalent("q"));
    EXPECT_FALSE(window.performKeyEquivalent(""));
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(window.performKeyEquivalent("\x1b"));
    EXPECT_TRUE(window.performKeyEquivalent("\r"));
    EXPECT_EQ(clicked, (std::vector<std::string>{"cancel", "ok"}));
    EXPECT_TRUE(window.isEnded());
    EXPECT_EQ(ends, 1);
}

TEST(SheetWindow, ControlsKeepTheirPlaceAndTagsFindThem) {
    SheetWindow window({100, 50}, "Settings");
    SheetControl popup;
    popup.kind = SheetControl::Kind::popUpButton;
    popup.items = {"a", "b"};
    auto& added = window.add(popup);
    SheetControl box;
    box.kind = SheetControl::Kind::checkBox;
    box.tag = 7;
    for (int i = 0; i < 20; ++i) window.add(SheetControl{});
    window.add(box);
    added.selectItem(1);
    added.selectItem(5);
    added.selectItem(-1);
    EXPECT_EQ(window.controls().front()->selectedIndex, 1);
    ASSERT_NE(window.viewWithTag(7), nullptr);
    EXPECT_TRUE(window.viewWithTag(7)->isButton());
    EXPECT_EQ(window.viewWithTag(8), nullptr);
}

} // namespace
