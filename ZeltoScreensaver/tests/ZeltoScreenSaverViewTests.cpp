/*
 * Tests the screensaver view on offscreen windows. Building a view either gives it a drawing
 * surface bound to its view model's renderer or, when the renderer cannot load its shaders, a
 * centred fallback label. Start and stop attach and detach that surface. Only the most recently
 * started full-screen view animates, while a preview runs alongside it. Window visibility pauses
 * and resumes a run. Stored speed and group settings fall back to defaults when unusable, and
 * stale copies of the bundle are removed when a view is built. Most checks compare the captured
 * "ZeltoScreensaver: " log lines with exact text.
 */
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"
#include "Saver/Defaults.hpp"
#include "Saver/ScreenSaverFolder.hpp"
#include "SaverViewFixture.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace zelto {
namespace {

namespace fs = std::filesystem;
using platform::log::Capture;
using platform::saver::OffscreenWindow;
using platform::saver::Rect;

// Keeps only this program's lines, so other log output cannot break the exact sequence comparisons
// below.
std::vector<std::string> saverLines(const Capture& capture) { return capture.withPrefix("ZeltoScreensaver: "); }

// Matches whole lines only; a line that merely contains the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts exact whole-line matches, used to prove that a line was logged once and not repeated.
long countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// Adds view construction to the base fixture; options() and dir come from that base, with its
// temporary folder named "zelto-view".
class ViewTest : public testsupport::SaverViewTest {
protected:
    ViewTest() : SaverViewTest("zelto-view") {}

    // The view covers the whole window from the origin, so its drawable size equals the window
    // size (64×40 in the first test).
    std::unique_ptr<ZeltoScreenSaverView> makeView(OffscreenWindow& window, bool preview = false) {
        const auto size = window.size();
        return std::make_unique<ZeltoScreenSaverView>(Rect{0, 0, size.width, size.height}, preview, &window, options());
    }

    // Writes to saver.json and flushes it to disk, failing the test if the flush fails; a view
    // reads the new value at its next start, not at once.
    void storeSaverDefault(const std::string& key, nlohmann::json value) {
        auto defaults = platform::saver::Defaults::atPath(dir.path() / "saver.json");
        defaults->set(key, std::move(value));
        ASSERT_TRUE(defaults->synchronize());
    }

};

TEST_F(ViewTest, SetupMakesTheSurfaceForTheRenderer) {
    OffscreenWindow window({64, 40});
    Capture capture;
    auto view = makeView(window);
    ASSERT_NE(view->viewModel(), nullptr);
    auto* metal = view->metalView();
    ASSERT_NE(metal, nullptr);
    // The surface draws through the view model's renderer and uses the renderer's device; a
    // stopped view clears both.
    EXPECT_EQ(metal->delegate(), &view->viewModel()->renderer());
    EXPECT_EQ(metal->device(), view->viewModel()->renderer().device());
    EXPECT_EQ(metal->drawableSize().width, 64);
    EXPECT_EQ(metal->drawableSize().height, 40);
    const auto clear = SatelliteClassification::shared().mtlClearColor();
    EXPECT_EQ(metal->clearColor.red, clear[0]);
    EXPECT_EQ(metal->clearColor.blue, clear[2]);
    // One frame every 1/60 s.
    EXPECT_DOUBLE_EQ(view->animationTimeInterval(), 1.0 / 60.0);
    EXPECT_TRUE(contains(saverLines(capture), "ZeltoScreensaver: setup complete (isPreview=0, Metal OK)"));
    EXPECT_NE(view->overlays(), nullptr);
    // With a view model there are overlays and no fallback label; the next test shows the reverse.
    EXPECT_EQ(view->fallbackLabel(), nullptr);
}

TEST_F(ViewTest, WithoutShadersTheViewShowsOnlyTheBuildLine) {
    // An empty folder in place of the ZeltoViz bundle leaves the renderer without shaders, so both
    // the full-screen view and the preview take the fallback path.
    platform::ScopedBundleOverride noShaders("ZeltoViz", dir.path() / "empty");
    for (bool preview : {false, true}) {
        OffscreenWindow window({480, 120});
        Capture capture;
        auto view = makeView(window, preview);
        EXPECT_EQ(view->viewModel(), nullptr);
        EXPECT_EQ(view->metalView(), nullptr);
        EXPECT_EQ(view->overlays(), nullptr);
        const auto lines = saverLines(capture);
        // Exactly these two lines, in this order: the renderer fails first, and then the view
        // model reports that failure.
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "ZeltoScreensaver: MetalRenderer init failed (shader loading?)",
                             "ZeltoScreensaver: ScreensaverViewModel init failed (Metal unavailable?), showing fallback"}));
        const auto* label = view->fallbackLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, "Zelto  1ca1b52 · 2026-04-12 20:59 PT");
        EXPECT_EQ(label->font.family, platform::text::Font::Family::monospaced);
        // The preview gets the small 8-point label; full screen gets 24 points.
        EXPECT_EQ(label->font.size, preview ? 8.0f : 24.0f);
        EXPECT_EQ(label->font.weight, platform::text::Font::Weight::medium);
        EXPECT_FLOAT_EQ(label->opacity, 0.6f);
        EXPECT_TRUE(label->centredInView);

        // Black, with light text in the middle row.
        const auto pixels = window.readRGBA();
        ASSERT_EQ(pixels.size(), 480u * 120u * 4u);
        // The top-left pixel is pure black, so its RGB sum is 0.
        EXPECT_EQ(pixels[0] + pixels[1] + pixels[2], 0);
        int lit = 0;
        for (int x = 0; x < 480; ++x) {
            // Row 60 is the middle of the window's 120 rows; (60 × 480 + x) × 4 is the first of
            // pixel x's four RGBA bytes.
            const auto* p = &pixels[(60 * 480 + x) * 4];
            // A pixel counts as lit only when all three channels exceed 60, so the grey label text
            // counts but the black background does not.
            if (p[0] > 60 && p[1] > 60 && p[2] > 60) ++lit;
        }
        EXPECT_GT(lit, 5);

        // Start and stop still log and follow the flags; nothing draws.
        view->startAnimation();
        view->animateOneFrame();
        // The frame counter still advances with no view model, even though nothing is drawn.
        EXPECT_EQ(view->labelFrameCounter(), 1);
        view->stopAnimation();
        const auto after = saverLines(capture);
        EXPECT_TRUE(contains(after, std::string("ZeltoScreensaver: startAnimation() isStarted=0 isPreview=") +
                                        (preview ? "1" : "0") + " hasVM=0"));
        EXPECT_TRUE(contains(after, "ZeltoScreensaver: stopAnimation()"));
    }
}

TEST_F(ViewTest, StopDetachesTheSurfaceAndStartGivesItBack) {
    OffscreenWindow window({48, 32});
    auto view = makeView(window);
    ASSERT_NE(view->viewModel(), nullptr);
    auto* metal = view->metalView();
    Capture capture;
    view->startAnimation();
    // A second start must not restart the view model: the expected log below has start() once for
    // this pair.
    view->startAnimation();
    EXPECT_TRUE(view->isStarted());
    view->animateOneFrame();
    EXPECT_EQ(window.shownFrameCount(), 1u);

    view->stopAnimation();
    EXPECT_FALSE(view->isStarted());
    // Once the surface is detached, a frame drawn after stop shows nothing, so the shown count
    // stays at 1.
    EXPECT_EQ(metal->delegate(), nullptr);
    EXPECT_EQ(metal->device(), nullptr);
    view->animateOneFrame();
    EXPECT_EQ(window.shownFrameCount(), 1u);

    view->startAnimation();
    // Start reattaches the same surface object instead of making a new one.
    EXPECT_EQ(view->metalView(), metal);
    EXPECT_EQ(metal->delegate(), &view->viewModel()->renderer());
    EXPECT_NE(metal->device(), nullptr);
    view->animateOneFrame();
    EXPECT_EQ(window.shownFrameCount(), 2u);
    view->stopAnimation();

    const auto lines = saverLines(capture);
    // The repeated start logs its own line with isStarted=1 but no second start() call. Each stop
    // logs both the view's line and the view model's line.
    const std::vector<std::string> expected = {
        "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
        "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
        "ZeltoScreensaver: startAnimation() isStarted=1 isPreview=0 hasVM=1",
        "ZeltoScreensaver: stopAnimation()",
        "ZeltoScreensaver: ScreensaverViewModel.stop() called",
        "ZeltoScreensaver: startAnimation() isStarted=0 isPreview=0 hasVM=1",
        "ZeltoScreensaver: ScreensaverViewModel.start() called (screenshotMode=0)",
        "ZeltoScreensaver: stopAnimation()",
        "ZeltoScreensaver: ScreensaverViewModel.stop() called",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ViewTest, OnlyTheLatestFullScreenViewAnimatesAndThePreviewRunsAlongside) {
    OffscreenWindow wa({32, 24}), wb({32, 24}), wp({16, 12});
    auto a = makeView(wa);
    auto preview = makeView(wp, true);
    auto b = makeView(wb);
    // The preview's start does not take the active slot from the full-screen view a.
    a->startAnimation();
    preview->startAnimation();
    EXPECT_EQ(ZeltoScreenSaverView::activeInstance(), a.get());
    Capture capture;
    // Starting b stops a through a's own stopAnimation, which is logged exactly once.
    b->startAnimation();
    EXPECT_FALSE(a->isStarted());
    EXPECT_TRUE(b->isStarted());
    EXPECT_TRUE(preview->isStarted());
    EXPECT_EQ(ZeltoScreenSaverView::activeInstance(), b.get());
    EXPECT_EQ(countOf(saverLines(capture), "ZeltoScreensaver: stopAnimation()"), 1);

    // A preview start never stops a full-screen view.
    preview->stopAnimation();
    preview->startAnimation();
    EXPECT_TRUE(b->isStarted());
    // Destroying the active view clears the slot instead of leaving it pointing at a freed view.
    b.reset();
    EXPECT_EQ(ZeltoScreenSaverView::activeInstance(), nullptr);
}

TEST_F(ViewTest, HiddenWindowStopsTheRunAndShowingItRestartsOnlyThatStop) {
    OffscreenWindow wa({32, 24}), wb({32, 24}), other({8, 8});
    auto a = makeView(wa);
    a->startAnimation();

    // The view reacts only to its own window's visibility.
    other.setVisible(false);  // another window: nothing changes
    EXPECT_TRUE(a->isStarted());
    EXPECT_FALSE(a->viewModel()->isPaused);

    // Hiding the window both stops the view and pauses its view model; showing it again undoes
    // both.
    wa.setVisible(false);
    EXPECT_FALSE(a->isStarted());
    EXPECT_TRUE(a->viewModel()->isPaused);
    wa.setVisible(true);
    EXPECT_TRUE(a->isStarted());
    EXPECT_FALSE(a->viewModel()->isPaused);

    // Stopped by a later full-screen view: showing its window again does not
    // bring it back over the other one.
    auto b = makeView(wb);
    b->startAnimation();
    EXPECT_FALSE(a->isStarted());
    wa.setVisible(false);
    wa.setVisible(true);
    EXPECT_FALSE(a->isStarted());
    EXPECT_TRUE(b->isStarted());

    // The same when the first view was already stopped by its hidden window
    // before the second one started.
    b->stopAnimation();
    a->startAnimation();
    wa.setVisible(false);
    // Here a was stopped by hiding before b started. b's start overrides that stop, so showing a's
    // window again must not restart a.
    b->startAnimation();
    wa.setVisible(true);
    EXPECT_FALSE(a->isStarted());
    EXPECT_TRUE(b->isStarted());
}

TEST_F(ViewTest, PreviewIgnoresOcclusion) {
    OffscreenWindow window({16, 12});
    auto preview = makeView(window, true);
    preview->startAnimation();
    window.setVisible(false);
    EXPECT_TRUE(preview->isStarted());
    EXPECT_FALSE(preview->viewModel()->isPaused);
}

TEST_F(ViewTest, TicksCountOnlyWhileTheWindowIsVisible) {
    OffscreenWindow window({32, 24});
    auto view = makeView(window);
    // A view that has not started does not count frames.
    view->animateOneFrame();  // not started
    EXPECT_EQ(view->labelFrameCounter(), 0);
    view->startAnimation();
    window.setVisible(false);
    view->startAnimation();  // the framework may still start a hidden view
    view->animateOneFrame();
    // Hidden: the started view neither counts nor shows frames.
    EXPECT_EQ(view->labelFrameCounter(), 0);
    window.setVisible(true);
    view->animateOneFrame();
    view->animateOneFrame();
    EXPECT_EQ(view->labelFrameCounter(), 2);
    // Each counted tick showed exactly one frame.
    EXPECT_EQ(window.shownFrameCount(), 2u);
}

TEST_F(ViewTest, ScreenshotModeTicksWithoutLookingAtTheWindowAndHidesOverlays) {
    // The screenshot flag is stored in standard.json under the fixture folder, not in saver.json.
    auto standard = platform::saver::Defaults::atPath(dir.path() / "standard.json");
    standard->set("screenshotMode", true);
    ASSERT_TRUE(standard->synchronize());
    // The window starts hidden, yet the run still begins.
    OffscreenWindow window({32, 24}, /*visible=*/false);
    auto view = makeView(window);
    ASSERT_TRUE(view->viewModel()->isScreenshotMode);
    // An empty label gives the overlays something to hide.
    view->overlays()->add(platform::text::Label{});
    view->startAnimation();
    window.setVisible(true);
    window.setVisible(false);  // occlusion is ignored in screenshot mode
    EXPECT_TRUE(view->isStarted());
    view->animateOneFrame();
    EXPECT_EQ(view->labelFrameCounter(), 1);
    EXPECT_TRUE(view->overlays()->labels().front().hidden);
}

TEST_F(ViewTest, LeavingTheWindowReleasesTheRun) {
    OffscreenWindow wa({32, 24}), wp({16, 12});
    auto a = makeView(wa);
    auto preview = makeView(wp, true);
    a->startAnimation();
    preview->startAnimation();
    Capture capture;
    // Leaving the window releases the satellite data with a full stop instead of a plain stop, so
    // no stopAnimation line appears.
    a->moveToWindow(nullptr);
    preview->moveToWindow(nullptr);
    EXPECT_FALSE(a->isStarted());
    EXPECT_EQ(a->metalView()->device(), nullptr);
    // The preview keeps running: fullStop is logged once, and only for a.
    EXPECT_TRUE(preview->isStarted());
    const auto lines = saverLines(capture);
    EXPECT_EQ(countOf(lines, "ZeltoScreensaver: fullStop() called — releasing satellite data"), 1);
    EXPECT_EQ(countOf(lines, "ZeltoScreensaver: stopAnimation()"), 0);
}

TEST_F(ViewTest, StoredSpeedSetsTheClockAtStart) {
    OffscreenWindow window({16, 12});
    auto view = makeView(window);
    view->startAnimation();
    // With nothing stored, the clock runs at the default speed.
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), ZeltoScreenSaverView::kDefaultTimeWarp());
    view->stopAnimation();
    // The new values take effect only at the next start, which follows.
    storeSaverDefault("TimeWarp", 100);
    storeSaverDefault("EnabledGroups", nlohmann::json::array({"starlink", "gpsOperational"}));
    view->startAnimation();
    EXPECT_DOUBLE_EQ(view->viewModel()->clock().timeWarp(), 100.0);
    EXPECT_EQ(view->viewModel()->enabledGroups,
              (SatelliteGroupSet{SatelliteGroupDefinition::starlink, SatelliteGroupDefinition::gpsOperational}));
}

TEST(ZeltoScreenSaverViewSettings, UnusableStoredSpeedsFallBackToTheDefault) {
    testsupport::TempDir dir;
    const float fallback = ZeltoScreenSaverView::kDefaultTimeWarp();
    // With no defaults object at all, the fallback is returned.
    EXPECT_EQ(ZeltoScreenSaverView::storedTimeWarp(nullptr), fallback);
    // 1000 and 2.5 are used as given, and 1e9 is refused although a float can hold it, so some
    // upper limit between 1000 and 1e9 applies. Values that are not numbers, such as a string, a
    // bool or null, fall back.
    const std::vector<std::pair<nlohmann::json, float>> cases = {
        {1000, 1000.0f},
        {2.5, 2.5f},
        {0, fallback},
        {-10, fallback},
        {1e9, fallback},
        {1e300, fallback},
        // Positive as a double, 0 or below the normal range as the float the clock takes.
        {1e-300, fallback},
        {1e-40, fallback},
        {std::numeric_limits<double>::denorm_min(), fallback},
        {-0.0, fallback},
        {1e-3, 1e-3f},
        {std::numeric_limits<double>::quiet_NaN(), fallback},
        {std::numeric_limits<double>::infinity(), fallback},
        {"fast", fallback},
        {true, fallback},
        {nullptr, fallback},
    };
    const std::string logged = "ZeltoScreensaver: stored TimeWarp is not a usable speed, using default";
    for (const auto& [stored, expected] : cases) {
        platform::log::Capture capture;
        // Each case stores its value in memory on a fresh defaults object, with no flush to disk.
        auto defaults = platform::saver::Defaults::atPath(dir.path() / "d.json");
        defaults->set("TimeWarp", stored);
        EXPECT_EQ(ZeltoScreenSaverView::storedTimeWarp(defaults.get()), expected) << stored.dump();
        // A stored value that is not used says so (a usable one equal to the default would not).
        EXPECT_EQ(capture.contains(logged), expected == fallback) << stored.dump();
    }
    platform::log::Capture capture;
    // A file that was never written has no key, so the fallback comes back without the "not
    // usable" line.
    auto empty = platform::saver::Defaults::atPath(dir.path() / "none.json");
    EXPECT_EQ(ZeltoScreenSaverView::storedTimeWarp(empty.get()), fallback);
    EXPECT_FALSE(capture.contains(logged));
}

TEST(ZeltoScreenSaverViewSettings, EnabledGroupsFromTheStoredArray) {
    testsupport::TempDir dir;
    const auto& all = SatelliteGroupDefinition::allCases();
    const SatelliteGroupSet everything(all.begin(), all.end());
    EXPECT_EQ(ZeltoScreenSaverView::loadEnabledGroups(nullptr), everything);
    // One known name among unknown ones keeps only the known group. Only unknown names, any
    // element that is not a string, an empty array, or a value that is not an array all give every
    // group.
    const std::vector<std::pair<nlohmann::json, SatelliteGroupSet>> cases = {
        {nlohmann::json::array({"starlink", "foo"}), {SatelliteGroupDefinition::starlink}},
        {nlohmann::json::array({"foo"}), everything},
        {nlohmann::json::array({"starlink", 3}), everything},
        {nlohmann::json::array(), everything},
        {"starlink", everything},
    };
    for (const auto& [stored, expected] : cases) {
        auto defaults = platform::saver::Defaults::atPath(dir.path() / "d.json");
        defaults->set("EnabledGroups", stored);
        EXPECT_EQ(ZeltoScreenSaverView::loadEnabledGroups(defaults.get()), expected) << stored.dump();
    }
    auto empty = platform::saver::Defaults::atPath(dir.path() / "none.json");
    EXPECT_EQ(ZeltoScreenSaverView::loadEnabledGroups(empty.get()), everything);
}

// A minimal bundle: a Resources folder and an Info.json that holds only the identifier.
void writeBundle(const fs::path& folder, const std::string& identifier) {
    fs::create_directories(folder / "Resources");
    std::ofstream(folder / "Info.json") << nlohmann::json{{"CFBundleIdentifier", identifier}}.dump();
}

TEST_F(ViewTest, StaleCopiesOfTheBundleAreRemovedAndOnlyRealRemovalsLogged) {
    const auto savers = dir.path() / "savers";
    const std::string id = ZeltoScreenSaverView::bundleIdentifier;
    writeBundle(savers / "ZeltoOld.saver", id);
    writeBundle(savers / "Other.saver", "net.example.other");
    writeBundle(savers / "Zelto.saver", id);       // the running copy
    writeBundle(savers / "Stuck.saver", id);       // cannot be deleted
    writeBundle(savers / "Listed.saver", id);      // the daemon starts it
    std::ofstream(savers / "notes.txt") << "text";
    writeBundle(dir.path() / "elsewhere" / "Kept.saver", id);
    // The link shares the bundle ID but must stay a link, and the folder it points at must stay
    // intact.
    fs::create_directory_symlink(dir.path() / "elsewhere" / "Kept.saver", savers / "Linked.saver");
    // A link inside an old copy points at a folder that must survive.
    fs::create_directory_symlink(dir.path() / "elsewhere", savers / "ZeltoOld.saver" / "Resources" / "link");
    // The xscreensaver programs list runs zelto-saver from Listed.saver, so that copy counts as in
    // use and is kept.
    std::ofstream(dir.path() / "xscreensaver") << "mode: random\nprograms:\t\t\t\t\\\n"
                                                  "  \"Zelto\"  " << (savers / "Listed.saver").string()
                                               << "/zelto-saver --root  \\n\\\n  maze -root \\n\\\n\n";

    auto opts = options();
    // Stuck.saver's removal is reported as failed; every other entry is removed without following
    // links, which keeps the link targets outside the folder.
    opts.removeBundle = [](const fs::path& entry) {
        if (entry.filename() == "Stuck.saver") return false;
        return platform::saver::folder::removeWithoutFollowingLinks(entry);
    };
    OffscreenWindow window({16, 12});
    Capture capture;
    // Building the view runs the clean-up before any start.
    ZeltoScreenSaverView view(Rect{0, 0, 16, 12}, false, &window, opts);

    EXPECT_FALSE(fs::exists(savers / "ZeltoOld.saver"));
    EXPECT_TRUE(fs::exists(savers / "Other.saver"));
    EXPECT_TRUE(fs::exists(savers / "Zelto.saver"));
    EXPECT_TRUE(fs::exists(savers / "Stuck.saver"));
    EXPECT_TRUE(fs::exists(savers / "Listed.saver" / "Info.json"));
    EXPECT_TRUE(fs::exists(savers / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(savers / "Linked.saver"));
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "Kept.saver" / "Info.json"));
    const auto removed = capture.withPrefix("ZeltoScreensaver: removed stale bundle");
    // Only the copy actually deleted is logged; neither Stuck.saver's failed removal nor any kept
    // entry is logged.
    EXPECT_EQ(removed, std::vector<std::string>{"ZeltoScreensaver: removed stale bundle 'ZeltoOld.saver' (same bundle ID)"});
}

// Run from the build tree (a folder that is no bundle), the program leaves
// every installed copy alone.
TEST_F(ViewTest, AProgramOutsideABundleRemovesNothing) {
    const auto savers = dir.path() / "savers";
    const std::string id = ZeltoScreenSaverView::bundleIdentifier;
    // Each of these names for the running program's own folder is not a bundle copy, so nothing
    // may be removed. The copies are rewritten for each pass, and writing over an existing copy is
    // harmless.
    for (const std::string own : {"bin", "Release", "saver", ".saver"}) {
        writeBundle(savers / "Zelto.saver", id);
        writeBundle(savers / "ZeltoOld.saver", id);
        auto opts = options();
        opts.bundleFolderName = own;
        OffscreenWindow window({16, 12});
        Capture capture;
        ZeltoScreenSaverView view(Rect{0, 0, 16, 12}, false, &window, opts);
        EXPECT_TRUE(fs::exists(savers / "Zelto.saver" / "Info.json")) << own;
        EXPECT_TRUE(fs::exists(savers / "ZeltoOld.saver" / "Info.json")) << own;
        EXPECT_TRUE(capture.withPrefix("ZeltoScreensaver: removed stale bundle").empty()) << own;
    }
}

} // namespace
} // namespace zelto
