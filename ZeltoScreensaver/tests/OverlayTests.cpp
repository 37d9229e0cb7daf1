/*
 * Tests the screensaver view's text overlays (watermark, debug panel, corvane labels, update
 * notice and constellation legend) on offscreen windows and, where an X server is needed, on a
 * virtual one. A subclass counts calls to the two label refresh methods so that the number of
 * refreshes can be checked against animated ticks. The fixture replaces the view's steady time
 * with its own `clock` field, so a "d" press is timed by advancing that field before keyDown.
 * Tests read the stored debug flag back through the saver defaults and compare drawn pixels with
 * label frames and colours. The clipboard test restores DISPLAY, the main queue's time source and
 * the pasteboard it changes.
 */
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"
#include "Saver/Defaults.hpp"
#include "Saver/Host.hpp"
#include "Saver/Pasteboard.hpp"
#include "Saver/X11Window.hpp"
#include "TestSupport/ClipboardReader.hpp"
#include "SaverViewFixture.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// After gtest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace zelto {
namespace {

namespace fs = std::filesystem;
using platform::saver::KeyEvent;
using platform::saver::OffscreenWindow;
using platform::saver::Rect;
using platform::text::Font;
using platform::text::Label;
using platform::text::Pin;

// The view with its refreshes callable and counted.
class OverlayView : public ZeltoScreenSaverView {
public:
    using ZeltoScreenSaverView::ZeltoScreenSaverView;
    // Counts every call before running the base refresh, so the cadence test can compare the count
    // with the number of animated frames.
    void updateLabels() override {
        ++labelRefreshes;
        ZeltoScreenSaverView::updateLabels();
    }
    // Counted in the same way; the count stays at zero while the debug panel is hidden because the
    // base never asks for this refresh then.
    void updateDebugLabel() override {
        ++debugRefreshes;
        ZeltoScreenSaverView::updateDebugLabel();
    }
    // Both start at zero for each view and are never reset, so tests read running totals across
    // several batches of frames.
    int labelRefreshes = 0, debugRefreshes = 0;
};

// saverDefaults(), options() and dir are not defined here; they come from the shared saver view
// fixture, which is built with this directory name.
class OverlayTest : public testsupport::SaverViewTest {
protected:
    OverlayTest() : SaverViewTest("zelto-overlays") {}

    // The steady-time lambda captures `this`, so each press sees the current value of `clock`, and
    // the fixture must outlive the view. The view's rectangle covers the whole window.
    std::unique_ptr<OverlayView> makeView(OffscreenWindow& window, bool preview = false) {
        ZeltoScreenSaverView::Options o = options();
        o.steadyTime = [this] { return clock; };
        const auto size = window.size();
        return std::make_unique<OverlayView>(Rect{0, 0, size.width, size.height}, preview, &window, o);
    }

    // A started view whose legend is fully shown.
    std::unique_ptr<OverlayView> startWithLegend(OffscreenWindow& window) {
        // Sets legendAlpha only after startAnimation and then refreshes at once, so the legend box
        // and rows are fully opaque without waiting for a tick.
        auto view = makeView(window);
        view->startAnimation();
        view->viewModel()->legendAlpha = 1;
        view->updateLabels();
        return view;
    }

    // Opens the defaults at the saver's path on every call, so it sees what the view has stored
    // there; nullopt means the flag was never written, which is not the same as a stored false.
    std::optional<bool> storedFlag() const {
        auto defaults = platform::saver::Defaults::atPath(saverDefaults());
        if (!defaults->hasStoredValue("zelto_debug_screensaver")) return std::nullopt;
        return defaults->boolForKey("zelto_debug_screensaver");
    }
    // Two "d" presses `gap` seconds apart.
    void pressD(ZeltoScreenSaverView& view, double gap = 0) {
        // Makes one press; `gap` moves the clock forward first. A gap of 0 presses at the current
        // clock time.
        clock += gap;
        view.keyDown(KeyEvent{"d"});
    }

    // Far from zero, so an armed press time (equal to clock) can never be confused with the 0 that
    // lastDKeyTime() reports once disarmed.
    double clock = 800000000;
};

TEST_F(OverlayTest, OverlaysHaveTheirStylesAndPlaces) {
    // One case per mode: font sizes for the watermark, corvane labels, legend and notice, then the
    // notice's bottom inset, the legend's corner inset and the notice shadow's blur.
    struct Case {
        bool preview;
        float small, corvane, legend, notice;
        double noticeBottom, legendInset, shadowBlur;
    };
    // Full screen uses sizes 10, 9, 11 and 28, a notice 80 above the bottom, a legend 20 in and a
    // blur of 8; the preview shrinks these to 5, 4, 5, 6, 20, 6 and 2.
    for (const Case& c : {Case{false, 10, 9, 11, 28, 80, 20, 8}, Case{true, 5, 4, 5, 6, 20, 6, 2}}) {
        SCOPED_TRACE(c.preview ? "preview" : "full screen");
        OffscreenWindow window({640, 360});
        auto view = makeView(window, c.preview);
        ASSERT_NE(view->overlays(), nullptr);

        const Label* watermark = view->watermarkLabel();
        ASSERT_NE(watermark, nullptr);
        EXPECT_EQ(watermark->text, "Zelto  1ca1b52 · 2026-04-12 20:59 PT");
        EXPECT_EQ(watermark->font, (Font{Font::Family::monospaced, c.small, Font::Weight::regular}));
        EXPECT_EQ(watermark->color, (platform::text::Rgba{1, 1, 1, 0.3f}));
        // The watermark's pin offsets, 12 from the trailing edge and 8 from the bottom, are the
        // same in both modes; only its font size changes.
        EXPECT_EQ(watermark->pin, (Pin{Pin::Horizontal::trailing, 12, Pin::Vertical::bottom, 8}));

        const Label* debug = view->debugLabel();
        ASSERT_NE(debug, nullptr);
        // In a fresh fixture no debug flag has been stored, so the panel starts hidden and
        // inactive.
        EXPECT_TRUE(debug->hidden);
        EXPECT_FALSE(view->debugActive());
        EXPECT_EQ(debug->color, (platform::text::Rgba{0.5f, 1.0f, 0.5f, 0.9f}));
        EXPECT_EQ(debug->background, (platform::text::Rgba{0, 0, 0, 0.85f}));
        EXPECT_EQ(debug->pin, (Pin{Pin::Horizontal::trailing, 8, Pin::Vertical::top, 8}));

        const Color corvane = SatelliteClassification::shared().nsColor("corvane");
        // Exactly eight corvane labels exist; asking for index 8 returns nullptr rather than
        // failing.
        for (size_t i = 0; i < 8; ++i) {
            const Label* label = view->corvaneLabel(i);
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->hidden);
            EXPECT_EQ(label->font, (Font{Font::Family::monospaced, c.corvane, Font::Weight::medium}));
            EXPECT_EQ(label->color, (platform::text::Rgba{corvane.x, corvane.y, corvane.z, corvane.w}));
        }
        EXPECT_EQ(view->corvaneLabel(8), nullptr);

        const Label* notice = view->updateLabel();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text, "New version available — zelto.quillfen.net");
        EXPECT_EQ(notice->font, (Font{Font::Family::monospaced, c.notice, Font::Weight::bold}));
        // The notice stays fully transparent until the view model reports an update.
        EXPECT_EQ(notice->opacity, 0);
        ASSERT_TRUE(notice->shadow);
        EXPECT_EQ(notice->shadow->blurRadius, c.shadowBlur);
        EXPECT_EQ(notice->shadow->color, (platform::text::Rgba{1, 1, 1, 0.6f}));
        EXPECT_EQ(notice->pin, (Pin{Pin::Horizontal::centre, 0, Pin::Vertical::bottom, c.noticeBottom}));

        // The legend: one row per default key, against the bottom leading corner.
        const auto& legend = view->legendContainer();
        ASSERT_TRUE(legend);
        EXPECT_EQ(legend->rows.size(), 8u);
        // The legend container holds indices into the overlay label list, not labels of its own.
        const Label& box = view->overlays()->labels()[legend->box];
        EXPECT_EQ(box.opacity, 0);
        EXPECT_EQ(box.frame.x, c.legendInset);
        // y grows downward, so the box's bottom edge sits at 360 - 20 = 340 in full screen and 360
        // - 6 = 354 in the preview.
        EXPECT_EQ(box.frame.y + box.frame.height, 360 - c.legendInset);
        const Label& name = view->overlays()->labels()[legend->rows[0].name];
        EXPECT_EQ(name.text, "Starlink");
        EXPECT_EQ(name.font.size, c.legend);
    }
}

// Width is 28 (padding 10 + swatch 12 + gap 6, as the frames below show) plus the widest measured
// name plus 10 of right padding; height is 8 rows of 16 plus 10 above and below, 148.
TEST_F(OverlayTest, LegendLayoutFollowsItsMetrics) {
    OffscreenWindow window({640, 360});
    auto view = makeView(window);
    const auto& legend = *view->legendContainer();
    const auto& labels = view->overlays()->labels();
    double widest = 0;
    for (const auto& row : legend.rows)
        widest = std::max(widest, platform::text::measureText(labels[row.name].text, labels[row.name].font).width);
    EXPECT_EQ(legend.width, 28 + widest + 10);
    EXPECT_EQ(legend.height, 8 * 16 + 2 * 10);
    const Label& box = labels[legend.box];
    EXPECT_EQ(box.cornerRadius, 8);
    EXPECT_EQ(box.background, (platform::text::Rgba{0, 0, 0, 0.35f}));
    // Row 1 (from the top): base y = 148 - 10 - 2 * 16 + 2 = 108 up from the box's bottom.
    const double boxTop = 360 - 20 - 148;
    const Label& swatch = labels[legend.rows[1].swatch];
    // x = 30 is the box inset 20 plus the padding 10; the swatch is a 12 by 12 square with corner
    // radius 2.
    EXPECT_EQ(swatch.frame, (platform::text::Frame{30, boxTop + 148 - 108 - 12, 12, 12}));
    EXPECT_EQ(swatch.cornerRadius, 2);
    const Color gps = SatelliteClassification::shared().constellationColors.at("gps");
    EXPECT_EQ(swatch.background, (platform::text::Rgba{gps.x, gps.y, gps.z, 1}));
    const Label& name = labels[legend.rows[1].name];
    EXPECT_EQ(name.text, "GPS");
    // x = 48 is 20 + 28. Every name frame is as wide as the widest name, so all rows share one
    // column.
    EXPECT_EQ(name.frame, (platform::text::Frame{48, boxTop + 148 - 107 - 16, widest, 16}));
    EXPECT_EQ(name.color, (platform::text::Rgba{1, 1, 1, 0.8f}));

    // The box and its rows fade with the view model's legend opacity.
    view->viewModel()->legendAlpha = 0.5;
    view->updateLabels();
    EXPECT_EQ(box.opacity, 0.5f);
    EXPECT_EQ(swatch.opacity, 0.5f);
    EXPECT_EQ(name.opacity, 0.5f);
}

// legendEntries walks the keys in order and keeps only those with a colour in the map, so "foo"
// drops out when it has none. Known keys get fixed names; any other key is capitalised word by
// word, as "deep SPACE" becomes "Deep Space".
TEST(LegendEntries, KeysWithoutAColourAreLeftOutAndUnknownKeysAreCapitalised) {
    const Color c{0.1f, 0.2f, 0.3f, 1};
    using Map = SatelliteClassificationConfig::TextMap<Color>;
    auto names = [](const std::vector<std::pair<std::string, Color>>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.first);
        return out;
    };
    const std::vector<std::string> keys{"starlink", "gps", "foo"};
    EXPECT_EQ(names(ZeltoScreenSaverView::legendEntries(keys, Map{{"starlink", c}, {"gps", c}, {"foo", c}})),
              (std::vector<std::string>{"Starlink", "GPS", "Foo"}));
    EXPECT_EQ(names(ZeltoScreenSaverView::legendEntries(keys, Map{{"starlink", c}, {"gps", c}})),
              (std::vector<std::string>{"Starlink", "GPS"}));
    EXPECT_EQ(ZeltoScreenSaverView::legendName("stations"), "ISS / Stations");
    EXPECT_EQ(ZeltoScreenSaverView::legendName("geo"), "Other / GEO");
    EXPECT_EQ(ZeltoScreenSaverView::legendName("deep SPACE"), "Deep Space");
}

// Under a minute, whole seconds are truncated (59.9 gives 59s); under an hour, minutes and
// seconds; from an hour, hours and minutes with seconds dropped (3725 = 1h 2m 5s gives 1h2m).
// Negative and NaN inputs both give 0s.
TEST(DebugUptime, FormatsSecondsMinutesAndHours) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"}, {42, "42s"}, {59.9, "59s"}, {61, "1m1s"}, {307, "5m7s"}, {3599, "59m59s"},
        {3725, "1h2m"}, {8100, "2h15m"}, {-5, "0s"}, {NAN, "0s"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ZeltoScreenSaverView::formatUptime(seconds), text) << seconds;
}

// While an attribution is set it replaces the whole watermark. Once it is reset, the watermark
// lists the satellite count, the simulation time offset after "T" and the build text.
TEST_F(OverlayTest, WatermarkShowsTheAttributionWhileThereIsOne) {
    OffscreenWindow window({320, 200});
    auto view = makeView(window);
    auto* vm = view->viewModel();
    vm->satelliteCount = 1843;
    vm->currentAttribution = "Satellite data via CelesTrak · example.org";
    view->updateLabels();
    EXPECT_EQ(view->watermarkLabel()->text, "Satellite data via CelesTrak · example.org");
    vm->currentAttribution.reset();
    view->updateLabels();
    EXPECT_EQ(view->watermarkLabel()->text,
              "1843 sats  T" + vm->simulationTimeOffset() + "  1ca1b52 · 2026-04-12 20:59 PT");
}

// Without an update neither opacity nor phase moves. With one, each refresh advances the phase:
// 240 refreshes reach 4.0, so 1/60 per refresh, and opacity (0.4 to 1.0) and scale (0.94 to 1.0)
// repeat every 120 refreshes.
TEST_F(OverlayTest, UpdateNoticePulsesOnlyWhileAnUpdateIsAvailable) {
    OffscreenWindow window({320, 200});
    auto view = makeView(window);
    auto* notice = view->updateLabel();
    view->updateLabels();
    EXPECT_EQ(notice->opacity, 0);
    EXPECT_EQ(view->updatePulsePhase(), 0);

    view->viewModel()->updateAvailable = true;
    float lowest = 1, highest = 0, smallest = 1, largest = 0;
    std::vector<float> first;
    // The first 120 opacities are recorded, and each of the next 120 must match the one a period
    // earlier within 1e-4.
    for (int i = 0; i < 240; ++i) {
        view->updateLabels();
        lowest = std::min(lowest, notice->opacity);
        highest = std::max(highest, notice->opacity);
        smallest = std::min(smallest, notice->scale);
        largest = std::max(largest, notice->scale);
        if (i < 120) first.push_back(notice->opacity);
        else EXPECT_NEAR(notice->opacity, first[static_cast<size_t>(i - 120)], 1e-4) << "period of 120 refreshes";
    }
    EXPECT_NEAR(lowest, 0.4f, 1e-3);
    EXPECT_NEAR(highest, 1.0f, 1e-3);
    EXPECT_NEAR(smallest, 0.94f, 1e-3);
    EXPECT_NEAR(largest, 1.0f, 1e-3);
    EXPECT_NEAR(view->updatePulsePhase(), 4.0, 1e-9);
}

// A label at normalised (0.5, 0.5) in a 400 by 300 window is centred on (200, 150). Its size is
// the measured text with one space of padding on each side, and a second label at the same spot is
// pushed below the first.
TEST_F(OverlayTest, CorvaneLabelsArePlacedAndMovedApart) {
    OffscreenWindow window({400, 300});
    auto view = makeView(window);
    auto* vm = view->viewModel();
    vm->corvaneLabels = {{"CORVANE-1", {0.5, 0.5}}, {"CORVANE-2", {0.5, 0.5}}};
    view->updateLabels();
    const Label& a = *view->corvaneLabel(0);
    const Label& b = *view->corvaneLabel(1);
    EXPECT_FALSE(a.hidden);
    EXPECT_FALSE(b.hidden);
    EXPECT_EQ(a.text, " CORVANE-1 ");
    const auto size = platform::text::measureText(" CORVANE-1 ", a.font);
    EXPECT_EQ(a.frame, (platform::text::Frame{200 - size.width / 2, 150 - size.height / 2, size.width, size.height}));
    // The second one's top lies 4 below the first one's bottom.
    EXPECT_EQ(b.frame.y, a.frame.y + a.frame.height + 4);
    EXPECT_EQ(b.frame.x, a.frame.x);
    for (size_t i = 2; i < 8; ++i) EXPECT_TRUE(view->corvaneLabel(i)->hidden);

    // Only 8 are shown; a shorter list hides the rest again.
    vm->corvaneLabels.clear();
    // Ten entries at distinct places: only the first eight have labels and the rest are ignored.
    // Shrinking the list to one then hides labels 1 to 7 again.
    for (int i = 0; i < 10; ++i) vm->corvaneLabels.push_back({"C" + std::to_string(i), {0.1 * i, 0.05 * i}});
    view->updateLabels();
    for (size_t i = 0; i < 8; ++i) EXPECT_FALSE(view->corvaneLabel(i)->hidden);
    vm->corvaneLabels.resize(1);
    view->updateLabels();
    EXPECT_FALSE(view->corvaneLabel(0)->hidden);
    for (size_t i = 1; i < 8; ++i) EXPECT_TRUE(view->corvaneLabel(i)->hidden);
}

// The panel lists FPS and satellite count, simulation time in UTC, wall time and uptime, camera
// distance and angle, and the preset with the followed name. The 30-character name is cut to its
// first 20 characters, and "none" is shown when nothing is followed.
TEST_F(OverlayTest, DebugPanelTextNamesTheRunsState) {
    OffscreenWindow window({640, 360});
    auto view = makeView(window);
    auto* vm = view->viewModel();
    vm->satelliteCount = 77;
    vm->clock().seek(Date::fromUTC(2026, 7, 23, 12, 34, 56));
    vm->currentPreset = ScreensaverPreset::polar;
    vm->followedSatelliteName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    view->updateDebugLabel();
    const std::string& text = view->debugLabel()->text;
    EXPECT_EQ(text.rfind("FPS: 60  sats: 77\nsim:  2026-07-23 12:34:56 UTC  (", 0), 0u) << text;
    EXPECT_NE(text.find(")\nwall: "), std::string::npos);
    EXPECT_NE(text.find("  up: "), std::string::npos);
    EXPECT_NE(text.find("\ncam: d="), std::string::npos);
    EXPECT_NE(text.find("°"), std::string::npos);
    EXPECT_NE(text.find("\npreset: Polar  follow: ABCDEFGHIJKLMNOPQRST\n'd' twice=toggle  'c'=copy"),
              std::string::npos)
        << text;
    vm->followedSatelliteName.reset();
    vm->currentPreset = ScreensaverPreset::follow;
    view->updateDebugLabel();
    EXPECT_NE(view->debugLabel()->text.find("preset: Follow  follow: none\n"), std::string::npos);
}

// Over 30 ticks the labels refresh on every third tick (10 times), while the debug panel refreshes
// on every fifteenth tick only once it is shown: 2 more in the next 30.
TEST_F(OverlayTest, RefreshCadenceIsEveryThirdAndFifteenthTick) {
    OffscreenWindow window({160, 100});
    auto view = makeView(window);
    view->startAnimation();
    for (int i = 0; i < 30; ++i) view->animateOneFrame();
    EXPECT_EQ(view->labelRefreshes, 10);
    EXPECT_EQ(view->debugRefreshes, 0) << "no debug refresh while the panel is hidden";
    // Two presses 0.5 s apart turn the panel on before the second batch of frames.
    pressD(*view);
    pressD(*view, 0.5);
    ASSERT_TRUE(view->debugActive());
    for (int i = 0; i < 30; ++i) view->animateOneFrame();
    EXPECT_EQ(view->labelRefreshes, 20);
    EXPECT_EQ(view->debugRefreshes, 2);
    EXPECT_FALSE(view->debugLabel()->hidden);
    EXPECT_FALSE(view->debugLabel()->text.empty());
    view->stopAnimation();
}

// A press more than 2 s after the armed one arms again, recording its time. One within 2 s toggles
// the panel, stores the flag and disarms (time 0). Of three presses 0.3 s apart, the first arms,
// the second toggles and the third is left armed.
TEST_F(OverlayTest, TwoDPressesWithinTwoSecondsToggleAndStoreTheFlag) {
    OffscreenWindow window({160, 100});
    auto view = makeView(window);
    // 2.5 s apart: the second press arms again.
    pressD(*view);
    pressD(*view, 2.5);
    EXPECT_FALSE(view->debugActive());
    EXPECT_EQ(view->lastDKeyTime(), clock);
    EXPECT_FALSE(storedFlag());
    // 1.5 s after the arming press: toggles, stores and disarms.
    pressD(*view, 1.5);
    EXPECT_TRUE(view->debugActive());
    EXPECT_FALSE(view->debugLabel()->hidden);
    EXPECT_EQ(storedFlag(), true);
    EXPECT_EQ(view->lastDKeyTime(), 0);
    // Three within 2 s: one toggle, the third left armed.
    pressD(*view, 10);
    pressD(*view, 0.3);
    pressD(*view, 0.3);
    EXPECT_FALSE(view->debugActive());
    EXPECT_TRUE(view->debugLabel()->hidden);
    EXPECT_EQ(storedFlag(), false);
    EXPECT_EQ(view->lastDKeyTime(), clock);

    // A new view starts from the stored flag.
    pressD(*view, 0.3);
    auto again = makeView(window);
    EXPECT_TRUE(again->debugActive());
    EXPECT_FALSE(again->debugLabel()->hidden);
}

// The gap between two presses is the steady clock's: a step of the wall
// clock between them neither joins two presses far apart nor parts two close.
TEST_F(OverlayTest, TwoDPressesAreTimedByTheSteadyClockAlone) {
    // Each case sets the steady gap and the wall clock's step separately; only the steady gap
    // decides whether the pair toggles.
    const struct {
        const char* name;
        double steadyGap, wallGap;
        bool toggles;
    } cases[] = {
        {"5 s apart, the wall clock stepped back between them", 5, 0.5, false},
        {"0.5 s apart, the wall clock stepped an hour on between them", 0.5, 3600.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Date wall = Date::fromUnix(1785000000);
        ZeltoScreenSaverView::Options o = options();
        o.steadyTime = [this] { return clock; };
        // The wall clock reaches the view model through its `now` option, apart from the steady
        // time the presses use.
        o.viewModel.now = [&wall] { return wall; };
        OffscreenWindow window({160, 100});
        const auto view = std::make_unique<OverlayView>(Rect{0, 0, 160, 100}, false, &window, o);
        const bool before = view->debugActive();
        pressD(*view);
        // The wall clock steps between the two presses, so a view that timed presses by wall time
        // would get the opposite result in both cases.
        wall = wall + c.wallGap;
        pressD(*view, c.steadyGap);
        EXPECT_EQ(view->debugActive() != before, c.toggles);
    }
}

TEST_F(OverlayTest, AFlagThatCannotBeStoredIsLoggedAndStillToggles) {
    // A folder (not empty) in the settings file's place: the write cannot replace it.
    fs::create_directories(saverDefaults() / "kept");
    platform::log::Capture capture;
    OffscreenWindow window({160, 100});
    auto view = makeView(window);
    pressD(*view);
    pressD(*view, 0.5);
    EXPECT_TRUE(view->debugActive());
    // The failure is only logged, with the settings path; the toggle itself still takes effect in
    // memory.
    EXPECT_TRUE(capture.contains("ZeltoScreensaver: settings could not be written to " + saverDefaults().string()));
    EXPECT_TRUE(fs::is_directory(saverDefaults() / "kept"));
}

// Needs a real X selection, so DISPLAY points at the Xvfb for both the pasteboard and xclip. The
// main queue's time source becomes `now`, so the one-second colour restore can be fired by setting
// `now` and running pending work, without sleeping.
TEST_F(OverlayTest, CopyPutsThePanelTextOnTheClipboard) {
    testsupport::Xvfb xvfb;
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    const char* old = std::getenv("DISPLAY");
    const std::string previous = old ? old : "";
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    double now = 0;
    platform::dispatch::MainQueue::main().setTimeSource([&now] { return now; });
    auto& pasteboard = platform::saver::Pasteboard::general();
    {
        OffscreenWindow window({640, 360});
        auto view = makeView(window);
        // Hidden panel: "c" goes on to the framework; nothing is copied.
        view->keyDown(KeyEvent{"c"});
        EXPECT_FALSE(pasteboard.ownString());

        pressD(*view);
        pressD(*view, 1);
        // Fills the panel text now rather than waiting for a fifteenth tick, so the copy has text
        // to compare.
        view->updateDebugLabel();
        Label& panel = *view->debugLabel();
        const std::string shown = panel.text;
        const auto colour = panel.color;
        view->keyDown(KeyEvent{"c"});
        EXPECT_EQ(pasteboard.ownString(), shown);
        // After a copy the panel shows a banner line above its text and turns pure white.
        EXPECT_EQ(panel.text, "── Copied to clipboard! ──\n" + shown);
        EXPECT_EQ(panel.color, (platform::text::Rgba{1, 1, 1, 1}));
        // The callback processes the pasteboard's events while xclip waits, because this process
        // owns the selection and must answer xclip's request for it.
        const auto read = testsupport::readClipboardWithXclip([&] { pasteboard.processEvents(); });
        ASSERT_TRUE(read) << "xclip could not read the clipboard";
        EXPECT_EQ(*read, shown);

        // A second copy right away takes the banner text as it stands.
        const std::string banner = panel.text;
        // The copy takes the label's text as it stands, so a second press at once copies the
        // banner along with the panel.
        view->keyDown(KeyEvent{"c"});
        EXPECT_EQ(pasteboard.ownString(), banner);

        // The colour comes back a second later.
        now = 1.01;
        platform::dispatch::MainQueue::main().runPending();
        EXPECT_EQ(panel.color, colour);
    }
    // The inner scope has already destroyed the view and window; the time source, the pasteboard
    // and DISPLAY are then put back as they were before the test.
    platform::dispatch::MainQueue::main().setTimeSource({});
    platform::saver::Pasteboard::finishGeneral(0);
    if (previous.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", previous.c_str(), 1);
}

// The watermark and the legend in a drawn frame.
TEST_F(OverlayTest, WatermarkAndLegendAreDrawnIntoTheFrame) {
    constexpr int W = 480, H = 270;
    OffscreenWindow window({W, H});
    auto view = startWithLegend(window);
    // One frame is drawn, then read back as row-major RGBA, four bytes per pixel; at() truncates
    // point coordinates to a pixel index.
    view->metalView()->draw();
    const auto pixels = window.readRGBA();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(W * H * 4));
    auto at = [&](double x, double y) {
        const size_t i = (static_cast<size_t>(y) * W + static_cast<size_t>(x)) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    // Each swatch shows its colour.
    const auto& legend = *view->legendContainer();
    const auto& labels = view->overlays()->labels();
    for (size_t r = 0; r < legend.rows.size(); ++r) {
        const Label& swatch = labels[legend.rows[r].swatch];
        // Each swatch is sampled at its centre and must match its background within 3 of 255 per
        // channel.
        const auto p = at(swatch.frame.x + swatch.frame.width / 2, swatch.frame.y + swatch.frame.height / 2);
        const auto& c = *swatch.background;
        EXPECT_NEAR(p[0], c.r * 255, 3) << "row " << r;
        EXPECT_NEAR(p[1], c.g * 255, 3) << "row " << r;
        EXPECT_NEAR(p[2], c.b * 255, 3) << "row " << r;
    }
    // Names: light grey text on the box.
    auto litIn = [&](const platform::text::Frame& f, int threshold) {
        int lit = 0;
        for (int y = static_cast<int>(f.y); y < static_cast<int>(f.y + f.height) && y < H; ++y)
            for (int x = static_cast<int>(f.x); x < static_cast<int>(f.x + f.width) && x < W; ++x) {
                const auto p = at(x, y);
                if (p[0] > threshold && p[1] > threshold && p[2] > threshold) ++lit;
            }
        return lit;
    };
    EXPECT_GT(litIn(labels[legend.rows[0].name].frame, 120), 15) << "Starlink";
    // The watermark: white at 0.3 over the dark sky in the bottom right corner.
    const auto frame = view->watermarkLabel()->placedFrame(W, H);
    EXPECT_NEAR(frame.x + frame.width, W - 12, 0.5);
    EXPECT_NEAR(frame.y + frame.height, H - 8, 0.5);
    // White at 0.3 opacity adds about 0.3 × 255 ≈ 76 on fully covered pixels, well above the
    // threshold of 45 over the dark sky.
    EXPECT_GT(litIn(frame, 45), 40);
    view->stopAnimation();
}

// A screenshot of the renderer is the scene alone: it differs from the shown
// frame only inside the overlays, where the shown frame has them.
TEST_F(OverlayTest, ScreenshotLeavesTheOverlaysOutWhileTheShownFrameHasThem) {
    constexpr int W = 320, H = 180;
    OffscreenWindow window({W, H});
    auto view = startWithLegend(window);
    const fs::path path = dir.path() / "screenshot.png";
    // The screenshot file is written after the draw, so the loop below runs queued work for up to
    // about 2000 ms until the file appears.
    view->viewModel()->renderer().screenshotPath = path.string();
    view->metalView()->draw();
    for (int i = 0; i < 2000 && !fs::exists(path); ++i) {
        platform::dispatch::MainQueue::main().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes stb_image return RGBA whatever the file's own channel count.
    unsigned char* png = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    const std::vector<std::uint8_t> shot(png, png + static_cast<size_t>(W) * H * 4);
    stbi_image_free(png);
    ASSERT_EQ(width, W);
    ASSERT_EQ(height, H);
    const auto shown = window.readRGBA();
    ASSERT_EQ(shown.size(), shot.size());

    const auto& labels = view->overlays()->labels();
    const auto& legend = *view->legendContainer();
    const std::vector<platform::text::Frame> overlays = {labels[legend.box].frame,
                                                         view->watermarkLabel()->placedFrame(W, H)};
    // Pixels within one pixel of a frame count as inside, so blended edges do not land outside.
    auto inOverlay = [&](int x, int y) {
        for (const auto& f : overlays)
            if (x >= f.x - 1 && x <= f.x + f.width + 1 && y >= f.y - 1 && y <= f.y + f.height + 1) return true;
        return false;
    };
    int differing = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = (static_cast<size_t>(y) * W + x) * 4;
            // Compares only red, green and blue; alpha is ignored.
            if (std::equal(&shot[i], &shot[i + 3], &shown[i])) continue;
            ++differing;
            if (!inOverlay(x, y)) ++outside;
        }
    EXPECT_GT(differing, 100) << "the shown frame carries the overlays";
    EXPECT_EQ(outside, 0);
    // The first swatch: its colour in the shown frame, not in the screenshot.
    const Label& swatch = labels[legend.rows[0].swatch];
    const size_t i = (static_cast<size_t>(swatch.frame.y + swatch.frame.height / 2) * W +
                      static_cast<size_t>(swatch.frame.x + swatch.frame.width / 2)) * 4;
    const auto& c = *swatch.background;
    EXPECT_NEAR(shown[i], c.r * 255, 3);
    // A summed channel difference above 60 shows that the screenshot has scene rather than the
    // swatch's colour at that spot.
    EXPECT_GT(std::abs(shot[i] - c.r * 255) + std::abs(shot[i + 1] - c.g * 255) + std::abs(shot[i + 2] - c.b * 255), 60);
    view->stopAnimation();
}

// A window of our own on a virtual X server, resized by the X server: the
// host's connection hands the new size to the view, the legend stays 20
// points above the bottom-left corner, and the frame shows it there.
TEST_F(OverlayTest, LegendFollowsAResizedWindow) {
    // Uses the program's own X window and connection; pumpUntil syncs and processes events up to
    // 200 times, 25 ms apart (about 5 s).
    testsupport::Xvfb xvfb("640x480x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
    auto connection = platform::saver::X11Connection::open(xvfb.display());
    ASSERT_TRUE(connection);
    auto window = platform::saver::X11Window::create(connection, "Zelto", {320, 240});
    ASSERT_TRUE(window);
    auto* display = static_cast<Display*>(connection->display());
    auto pumpUntil = [&](auto done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            XSync(display, False);
            connection->processEvents();
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));

    OverlayView view(Rect{0, 0, 320, 240}, false, window.get(), options());
    ASSERT_TRUE(view.viewModel());
    // Connecting lets the window's resize events reach the view; disconnectView undoes this before
    // the view is stopped and destroyed.
    platform::saver::host::connectView(*window, view);
    view.startAnimation();
    view.viewModel()->legendAlpha = 1;

    const auto& legend = *view.legendContainer();
    const auto& labels = view.overlays()->labels();
    // One larger and one shorter size. The box's bottom must sit at height - 20: 340 for 360 high
    // and 180 for 200 high.
    for (const auto& [width, height] : {std::pair{480, 360}, std::pair{400, 200}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        XResizeWindow(display, window->id(), width, height);
        ASSERT_TRUE(pumpUntil([&] { return window->size().width == width && window->size().height == height; }));
        EXPECT_EQ(view.frame().width, width);
        EXPECT_EQ(view.frame().height, height);
        // Laid out at once, before any refresh of the overlays.
        const Label& box = labels[legend.box];
        EXPECT_EQ(box.frame.x, 20);
        EXPECT_EQ(box.frame.y + box.frame.height, height - 20);

        view.updateLabels();
        // The window's GL surface takes a new size with the frame after the
        // change (software GL), as the next tick would draw it.
        view.metalView()->draw();
        view.metalView()->draw();
        view.viewModel()->renderer().device()->waitIdle();
        XSync(display, False);
        for (const size_t row : {size_t{0}, legend.rows.size() - 1}) {
            const Label& swatch = labels[legend.rows[row].swatch];
            XImage* image = XGetImage(display, window->id(), static_cast<int>(swatch.frame.x + swatch.frame.width / 2),
                                      static_cast<int>(swatch.frame.y + swatch.frame.height / 2), 1, 1, AllPlanes,
                                      ZPixmap);
            ASSERT_NE(image, nullptr);
            // The 24-bit visual packs each pixel as 0xRRGGBB, so shifts of 16, 8 and 0 pick out
            // red, green and blue.
            const unsigned long p = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            const auto& c = *swatch.background;
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), c.r * 255, 3) << "row " << row;
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), c.g * 255, 3) << "row " << row;
            EXPECT_NEAR(static_cast<int>(p & 0xff), c.b * 255, 3) << "row " << row;
        }
    }
    platform::saver::host::disconnectView(*window);
    view.stopAnimation();
}

} // namespace
} // namespace zelto
