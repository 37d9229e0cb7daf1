// The settings window's logic, without a display: what it shows from the
// stored values, what OK stores and applies, and that Cancel leaves all as it was.
#include "ZeltoScreensaver/ConfigureSheet.hpp"
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"
#include "Saver/Defaults.hpp"
#include "SaverViewFixture.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zelto {
namespace {

namespace fs = std::filesystem;
namespace sheet = configuresheet;
using platform::saver::OffscreenWindow;
using platform::saver::Rect;
using platform::saver::SheetControl;

// Tests the screensaver view's settings sheet on an offscreen window, with no display. The fixture
// builds a ZeltoScreenSaverView whose settings file lives at the fixture's saverDefaults path, and
// its helpers write keys to that file through the platform Defaults and read the file back as JSON
// or as raw text. Each test first asks the view for its sheet with configureSheet. It then sets
// the speed pop-up, the group check boxes or the tag-999 debug box, and ends the sheet with
// configOK, configCancel or a key equivalent. Afterwards it checks the stored file, the view
// model's clock and groups, and debugActive. The free-standing tests check the layout helpers
// groupRows, height and speedIndex on their own.
std::vector<std::string> allRawValues() {
    std::vector<std::string> values;
    // Keeps the order of allCases, so the result can be compared element by element with the
    // stored EnabledGroups array when OK falls back to all groups.
    for (const auto& group : SatelliteGroupDefinition::allCases()) values.emplace_back(group.rawValue());
    return values;
}

// Builds a set, so comparisons with enabledGroups do not depend on order.
SatelliteGroupSet allGroups() {
    const auto& all = SatelliteGroupDefinition::allCases();
    return {all.begin(), all.end()};
}

class ConfigureSheetTest : public testsupport::SaverViewTest {
protected:
    ConfigureSheetTest() : SaverViewTest("zelto-sheet") {}

    // Tests check whether this file exists to prove that an action wrote nothing at all.
    fs::path settingsFile() const { return saverDefaults(); }

    // With defaultsAvailable false, openDefaults yields a null Defaults, so the view has no store
    // to read or write. The view's frame spans the whole offscreen window.
    std::unique_ptr<ZeltoScreenSaverView> makeView(bool defaultsAvailable = true) {
        ZeltoScreenSaverView::Options o = options();
        if (!defaultsAvailable)
            o.openDefaults = [] { return std::unique_ptr<platform::saver::Defaults>(); };
        const auto size = window.size();
        return std::make_unique<ZeltoScreenSaverView>(Rect{0, 0, size.width, size.height}, true, &window,
                                                      std::move(o));
    }

    // Writes through a separate Defaults on the same path and asserts that synchronize succeeded,
    // so the key is on disk before any view reads it. It also stands in for another process
    // writing while a sheet is open.
    void store(const std::string& key, nlohmann::json value) {
        auto defaults = platform::saver::Defaults::atPath(settingsFile());
        defaults->set(key, std::move(value));
        ASSERT_TRUE(defaults->synchronize());
    }

    // Returns null when the file is absent. Parsing with exceptions off yields a discarded value
    // for malformed text instead of throwing.
    nlohmann::json storedFile() const {
        std::ifstream in(settingsFile());
        if (!in) return nullptr;
        return nlohmann::json::parse(in, nullptr, false);
    }

    // Gives the raw bytes, so Cancel can be shown to leave the file unchanged down to its
    // formatting.
    std::string fileText() const {
        std::ifstream in(settingsFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Collects the raw values of the boxes that are on, so expectations do not depend on the
    // container's order.
    static std::set<std::string> checkedGroups(const ZeltoScreenSaverView& view) {
        std::set<std::string> on;
        for (const auto& [raw, box] : view.groupCheckboxes())
            if (box->on) on.insert(raw);
        return on;
    }

    // This size only sets the view's frame. The sheet has its own content size of 340 by 344.
    OffscreenWindow window{{16, 12}};
};

// Exact equality is enough here because every layout value compared is a whole number.
bool sameFrame(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(ConfigureSheetTest, BuiltFromNothingStoredWithTheLaidOutControls) {
    auto view = makeView();
    // The capture starts before hasConfigureSheet, so both log lines are caught and checked in
    // order.
    platform::log::Capture capture;
    EXPECT_TRUE(view->hasConfigureSheet());
    auto window = view->configureSheet();
    ASSERT_TRUE(window);
    EXPECT_EQ(capture.withPrefix("ZeltoScreensaver: "),
              (std::vector<std::string>{"ZeltoScreensaver: hasConfigureSheet queried → true",
                                        "ZeltoScreensaver: configureSheet requested"}));
    EXPECT_EQ(window->title(), "Zelto Settings");
    EXPECT_EQ(window->contentSize().width, 340);
    EXPECT_EQ(window->contentSize().height, 344);

    // Labels, pop-up, debug box and buttons where the layout puts them.
    struct Expected {
        SheetControl::Kind kind;
        std::string title;
        Rect frame;
        double fontSize;
        bool medium;
    };
    // The y values grow upward from the bottom: OK sits at y 16, and the speed label at 308
    // reaches 328, which is 16 below the 344-high top.
    const std::vector<Expected> fixed = {
        {SheetControl::Kind::label, "Simulation Speed:", {20, 308, 140, 20}, 13, true},
        {SheetControl::Kind::popUpButton, "", {165, 304, 150, 28}, 13, false},
        {SheetControl::Kind::label, "Satellite Groups:", {20, 252, 160, 20}, 13, true},
        {SheetControl::Kind::checkBox, "Debug Overlay (or press 'd' twice)", {16, 64, 308, 20}, 11, false},
        {SheetControl::Kind::pushButton, "OK", {230, 16, 90, 32}, 13, false},
        {SheetControl::Kind::pushButton, "Cancel", {130, 16, 90, 32}, 13, false},
    };
    for (const auto& e : fixed) {
        const auto& controls = window->controls();
        // Controls are matched by kind as well as title, because the pop-up's title is empty.
        auto it = std::find_if(controls.begin(), controls.end(), [&](const auto& c) {
            return c->kind == e.kind && c->title == e.title;
        });
        ASSERT_NE(it, controls.end()) << e.title;
        EXPECT_TRUE(sameFrame((*it)->frame, e.frame)) << e.title;
        EXPECT_EQ((*it)->font.size, e.fontSize) << e.title;
        EXPECT_EQ((*it)->font.medium, e.medium) << e.title;
    }
    ASSERT_NE(view->speedPopup(), nullptr);
    EXPECT_EQ(view->speedPopup()->items,
              (std::vector<std::string>{"1x (Real-time)", "10x", "100x", "1000x"}));
    // The expected index comes from speedIndex on the default warp, so the test does not depend on
    // which speed is the default.
    EXPECT_EQ(view->speedPopup()->selectedIndex, sheet::speedIndex(ZeltoScreenSaverView::kDefaultTimeWarp()));
    // The debug box is found by its tag, 999, not by its title. Other tests use the same tag.
    auto* debug = window->viewWithTag(999);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->kind, SheetControl::Kind::checkBox);
    EXPECT_FALSE(debug->on);

    // Two columns of six and five rows, in case order, every box on.
    const double column0[] = {224, 202, 180, 158, 136, 114};
    const auto& groups = SatelliteGroupDefinition::allCases();
    ASSERT_EQ(view->groupCheckboxes().size(), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto* box = view->groupCheckboxes().at(std::string(groups[i].rawValue()));
        // Boxes 0 to 5 take x 30 and boxes 6 and up take x 180, with the rows restarting at the
        // top. For example, i 7 lands at x 180, y 202 (column0[1]), and each row is 22 below the
        // one above.
        const Rect expected{i < 6 ? 30.0 : 180.0, column0[i < 6 ? i : i - 6], 150, 22};
        EXPECT_TRUE(sameFrame(box->frame, expected)) << groups[i].rawValue();
        EXPECT_EQ(box->title, groups[i].displayName());
        EXPECT_EQ(box->font.size, 12);
        EXPECT_TRUE(box->on);
    }
    EXPECT_FALSE(fs::exists(settingsFile())) << "building the sheet writes nothing";
}

// Fitted to the toolkit's measure of its texts, the window keeps its layout
// when every text fits, and otherwise moves the second column and the
// buttons so that no control is cut by another or by the window's edge.
TEST_F(ConfigureSheetTest, FittedToItsTextsNoControlIsCut) {
    struct Case {
        const char* name;
        // With 5 per character, the 34-character debug title needs 34 × 5 + 24 = 194, which is
        // well inside its 308 width.
        double perCharacter;  // a plain measure: so much per character, plus a box
        double width;
    };
    const std::vector<Case> cases = {
        {"every text fits", 5, 340},
        {"a wide font", 8, 372},
        {"a very wide font", 11, 474},
    };
    for (const auto& c : cases) {
        auto view = makeView();
        auto window = view->configureSheet();
        std::vector<Rect> before;
        for (const auto& control : window->controls()) before.push_back(control->frame);
        // The box allowance of 24 applies only to check boxes. The same measure is used again
        // below as the minimum width each control must have.
        const auto fit = [&](const SheetControl& control) {
            return static_cast<double>(control.title.size()) * c.perCharacter +
                   (control.kind == SheetControl::Kind::checkBox ? 24 : 0);
        };
        window->fitToContents(fit);
        EXPECT_EQ(window->contentSize().width, c.width) << c.name;
        EXPECT_EQ(window->contentSize().height, 344) << c.name;
        const auto& controls = window->controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Rect& f = controls[i]->frame;
            EXPECT_GE(f.width, fit(*controls[i])) << c.name << ": " << controls[i]->title;
            EXPECT_LE(f.x + f.width, window->contentSize().width) << c.name << ": " << controls[i]->title;
            EXPECT_EQ(f.y, before[i].y) << c.name << ": rows stay";
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const Rect& g = controls[j]->frame;
                // Strict comparisons mean that two controls whose edges only touch do not count as
                // overlapping.
                const bool overlap = f.x < g.x + g.width && g.x < f.x + f.width && f.y < g.y + g.height &&
                                     g.y < f.y + f.height;
                EXPECT_FALSE(overlap) << c.name << ": " << controls[i]->title << " / " << controls[j]->title;
            }
        }
        // Only when the window keeps its 340 width must every frame stay exactly where it was.
        if (c.width == 340) {
            for (std::size_t i = 0; i < controls.size(); ++i) {
                EXPECT_TRUE(sameFrame(controls[i]->frame, before[i])) << c.name << ": " << controls[i]->title;
            }
        }
        // The second column stays one column; the buttons keep their corner.
        const double x = view->groupCheckboxes().at("weather")->frame.x;
        for (const char* raw : {"geostationary", "active", "iridium", "beidou"})
            EXPECT_EQ(view->groupCheckboxes().at(raw)->frame.x, x) << c.name << ": " << raw;
        // This relies on OK being the second-to-last control. In the unfitted layout its right
        // edge is 230 + 90 = 320, which is 340 − 20.
        const auto* ok = window->controls()[window->controls().size() - 2].get();
        ASSERT_EQ(ok->title, "OK");
        EXPECT_EQ(ok->frame.x + ok->frame.width, c.width - 20) << c.name;
        // Ends the sheet without storing anything before the next case builds a fresh view.
        view->configCancel();
    }
}

// Rows are half the group count rounded up, and the height is 212 plus 22 per row. So 3 groups
// give 2 rows and 212 + 44 = 256, and 13 groups give 7 rows and 366.
TEST(ConfigureSheetLayout, RowsAndHeightFollowTheGroupCount) {
    const std::vector<std::tuple<std::size_t, std::size_t, double>> cases = {
        {1, 1, 234}, {2, 1, 234}, {3, 2, 256}, {11, 6, 344}, {12, 6, 344}, {13, 7, 366}};
    for (const auto& [groups, rows, height] : cases) {
        EXPECT_EQ(sheet::groupRows(groups), rows) << groups;
        EXPECT_EQ(sheet::height(groups), height) << groups;
    }
}

// Only 1, 10, 100 and 1000 map to their own entries. Every other value, including 0, negatives and
// 999.99, selects index 2, the 100x entry.
TEST(ConfigureSheetLayout, SpeedChoiceMatchesExactlyElseHundred) {
    const std::vector<std::pair<float, int>> cases = {{1, 0}, {10, 1}, {100, 2}, {1000, 3},
                                                      {1.5f, 2}, {0, 2}, {999.99f, 2}, {-1, 2}};
    for (const auto& [speed, index] : cases) EXPECT_EQ(sheet::speedIndex(speed), index) << speed;
}

TEST_F(ConfigureSheetTest, ShowsTheStoredValues) {
    struct Case {
        const char* name;
        nlohmann::json timeWarp;  // null: not stored
        nlohmann::json groups;
        int speedIndex;
        std::set<std::string> checked;
    };
    const auto all = allRawValues();
    const std::set<std::string> everything(all.begin(), all.end());
    // A speed that is not a number, or is out of range, selects the default's index. A positive
    // number that is not one of the choices selects index 2.
    const int fallback = sheet::speedIndex(ZeltoScreenSaverView::kDefaultTimeWarp());
    // Unknown group names are dropped. A value that is not an array, or an array with any entry
    // that is not a string, leaves every box on.
    const std::vector<Case> cases = {
        {"1000 and two groups", 1000, nlohmann::json::array({"starlink", "gpsOperational"}), 3,
         {"starlink", "gpsOperational"}},
        {"10 and one known group among unknown", 10, nlohmann::json::array({"starlink", "foo"}), 1, {"starlink"}},
        {"a speed that is no choice", 2.5, nlohmann::json::array({"foo"}), 2, everything},
        {"a text for the speed, a number among the groups", "fast", nlohmann::json::array({"iss", 3}), fallback,
         everything},
        {"a speed out of range", -100, "starlink", fallback, everything},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty file. A null timeWarp means the key is left out
        // altogether.
        fs::remove(settingsFile());
        if (!c.timeWarp.is_null()) store("TimeWarp", c.timeWarp);
        store("EnabledGroups", c.groups);
        auto view = makeView();
        view->configureSheet();
        EXPECT_EQ(view->speedPopup()->selectedIndex, c.speedIndex) << c.name;
        EXPECT_EQ(checkedGroups(*view), c.checked) << c.name;
    }
}

TEST_F(ConfigureSheetTest, OkStoresAppliesAndEndsTheSheet) {
    auto view = makeView();
    auto window = view->configureSheet();
    int ends = 0;
    // Counts how often the sheet ends, to show that OK ends it exactly once.
    window->setEndHandler([&] { ++ends; });
    view->speedPopup()->selectItem(3);
    // Leaves only iss and beidou on.
    for (const auto& [raw, box] : view->groupCheckboxes()) box->on = raw == "iss" || raw == "beidou";
    window->viewWithTag(999)->on = true;
    // Another process writes its own key while the sheet is open.
    store("elsewhere", "kept");

    // Speed index 3 is 1000x. OK must apply the speed, the groups and the debug flag to the live
    // view and also clear configWindow.
    view->configOK();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(view->configWindow(), nullptr);
    EXPECT_TRUE(view->debugActive());
    ASSERT_NE(view->debugLabel(), nullptr);
    EXPECT_FALSE(view->debugLabel()->hidden) << "the panel shows once the flag is set";
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), 1000.0);
    EXPECT_EQ(view->viewModel()->enabledGroups,
              (SatelliteGroupSet{SatelliteGroupDefinition::iss, SatelliteGroupDefinition::beidou}));
    const auto file = storedFile();
    EXPECT_EQ(file["TimeWarp"], 1000.0);
    EXPECT_EQ(file["EnabledGroups"], nlohmann::json::array({"iss", "beidou"}));
    EXPECT_EQ(file["zelto_debug_screensaver"], true);
    // The key written while the sheet was open survives, so OK must merge into the file as it is
    // now, not rewrite a copy read when the sheet opened.
    EXPECT_EQ(file["elsewhere"], "kept");

    // Any instance's next start reads the stored speed and groups.
    auto other = makeView();
    // startAnimation is where a fresh view reads the stored speed and groups.
    other->startAnimation();
    EXPECT_DOUBLE_EQ(other->viewModel()->clock().timeWarp(), 1000.0);
    EXPECT_EQ(other->viewModel()->enabledGroups, view->viewModel()->enabledGroups);
    other->stopAnimation();
}

// A view that cannot draw still shows the stored debug flag, and OK writes
// back what the box shows.
TEST_F(ConfigureSheetTest, TheDebugBoxShowsTheStoredFlagEvenWithoutARenderer) {
    // Points the ZeltoViz bundle at an empty directory. The assertion below shows that the view
    // then has no view model.
    platform::ScopedBundleOverride noShaders("ZeltoViz", dir.path() / "empty");
    // Running false after true shows that OK writes false back over the earlier true.
    for (const bool stored : {true, false}) {
        store("zelto_debug_screensaver", stored);
        auto view = makeView();
        ASSERT_EQ(view->viewModel(), nullptr);
        EXPECT_EQ(view->debugActive(), stored);
        auto window = view->configureSheet();
        EXPECT_EQ(window->viewWithTag(999)->on, stored);
        view->configOK();
        EXPECT_EQ(storedFile()["zelto_debug_screensaver"], stored);
    }
}

// An empty selection is never stored: OK stores and applies every group, in case order.
TEST_F(ConfigureSheetTest, OkWithNoGroupCheckedStoresAllGroups) {
    auto view = makeView();
    view->configureSheet();
    for (const auto& [raw, box] : view->groupCheckboxes()) box->on = false;
    view->configOK();
    EXPECT_EQ(storedFile()["EnabledGroups"], nlohmann::json(allRawValues()));
    EXPECT_EQ(view->viewModel()->enabledGroups, allGroups());
}

TEST_F(ConfigureSheetTest, CancelStoresNothingAndTheNextSheetShowsTheStoredValues) {
    // 10 maps to index 1, which the second sheet must show again.
    store("TimeWarp", 10);
    const std::string before = fileText();
    auto view = makeView();
    // Records the warp before the sheet opens, so the test can show that Cancel leaves the live
    // clock as it was.
    const double warp = view->viewModel()->clock().timeWarp();
    auto first = view->configureSheet();
    view->speedPopup()->selectItem(3);
    view->groupCheckboxes().at("iss")->on = false;
    // Asked again while it exists: the same window, as the user left it.
    EXPECT_EQ(view->configureSheet(), first);
    EXPECT_EQ(view->speedPopup()->selectedIndex, 3);

    view->configCancel();
    EXPECT_TRUE(first->isEnded());
    EXPECT_EQ(view->configWindow(), nullptr);
    // Compares bytes, so even a rewrite with the same values would fail.
    EXPECT_EQ(fileText(), before);
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), warp);

    // A new window, with controls read again from the file: index 1 for the stored 10, and iss
    // back on.
    auto second = view->configureSheet();
    EXPECT_NE(second, first);
    EXPECT_EQ(view->speedPopup()->selectedIndex, 1);
    EXPECT_TRUE(view->groupCheckboxes().at("iss")->on);
}

TEST_F(ConfigureSheetTest, ReturnIsOkAndEscapeIsCancel) {
    auto view = makeView();
    auto window = view->configureSheet();
    view->speedPopup()->selectItem(0);
    // Escape is handled and cancels, so the file, absent beforehand, is still not created.
    EXPECT_TRUE(window->performKeyEquivalent("\x1b"));
    EXPECT_TRUE(window->isEnded());
    EXPECT_FALSE(fs::exists(settingsFile()));

    window = view->configureSheet();
    view->speedPopup()->selectItem(0);
    // A key that is neither Return nor Escape is reported as not handled and leaves the sheet
    // open.
    EXPECT_FALSE(window->performKeyEquivalent("x"));
    EXPECT_TRUE(window->performKeyEquivalent("\r"));
    EXPECT_TRUE(window->isEnded());
    // Index 0 is 1x, so Return both stores 1.0 and applies it to the clock.
    EXPECT_EQ(storedFile()["TimeWarp"], 1.0);
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), 1.0);
}

// With no store, the sheet shows the defaults and OK still applies to the view model and the debug
// flag, but no file is ever created.
TEST_F(ConfigureSheetTest, WithoutDefaultsTheSheetShowsDefaultsAndOkOnlyApplies) {
    auto view = makeView(/*defaultsAvailable=*/false);
    view->configureSheet();
    EXPECT_EQ(view->speedPopup()->selectedIndex, sheet::speedIndex(ZeltoScreenSaverView::kDefaultTimeWarp()));
    const auto all = allRawValues();
    EXPECT_EQ(checkedGroups(*view), std::set<std::string>(all.begin(), all.end()));
    view->speedPopup()->selectItem(1);
    view->groupCheckboxes().at("starlink")->on = false;
    view->configWindow()->viewWithTag(999)->on = true;
    view->configOK();
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), 10.0);
    EXPECT_EQ(view->viewModel()->enabledGroups.count(SatelliteGroupDefinition::starlink), 0u);
    EXPECT_EQ(view->viewModel()->enabledGroups.size(), all.size() - 1);
    EXPECT_TRUE(view->debugActive());
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ConfigureSheetTest, AViewGoingAwayEndsItsSheetAndDisarmsTheButtons) {
    auto view = makeView();
    auto window = view->configureSheet();
    // Destroying the view must end its sheet.
    view.reset();
    EXPECT_TRUE(window->isEnded());
    // A presenter still holding the window reaches nothing through it.
    EXPECT_TRUE(window->performKeyEquivalent("\r"));
    EXPECT_FALSE(fs::exists(settingsFile()));
}

} // namespace
} // namespace zelto
