#pragma once

#include "ZeltoScreensaver/ScreensaverViewModel.hpp"

#include "ZeltoData/SatelliteGroupDefinition.hpp"

#include "ZeltoCore/Color.hpp"
#include "ZeltoCore/SatelliteClassificationConfig.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Gpu/WindowSurfaceView.hpp"
#include "Saver/Defaults.hpp"
#include "Saver/ScreenSaverView.hpp"
#include "Saver/SheetWindow.hpp"
#include "Saver/Window.hpp"
#include "Text/LabelLayer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelto {

// The bundle's principal view: owns the run's view model and the surface view
// the renderer draws into, turns the framework's start, stop and tick into
// view-model calls and explicit draws, lets one full-screen view animate at a
// time, removes stale copies of the bundle, and pauses while its window is
// hidden. Main thread only.
class ZeltoScreenSaverView : public platform::saver::ScreenSaverView {
public:
    static constexpr const char* bundleIdentifier = "net.quillfen.zelto2026.screensaver";
    static constexpr const char* defaultWebAddress = "zelto.quillfen.net";
    static constexpr const char* buildLine = "Zelto  1ca1b52 · 2026-04-12 20:59 PT";

    struct Options {
        ScreensaverViewModel::Options viewModel;
        // The user's screen-saver folder the stale-bundle cleanup looks in;
        // the platform's when none.
        std::optional<std::filesystem::path> screenSaverFolder;
        // The running bundle's own folder name; the program's folder when none.
        // A name without ".saver" means the program runs outside a bundle.
        std::optional<std::string> bundleFolderName;
        // The daemon's settings file, whose programs are never removed;
        // ~/.xscreensaver when none.
        std::optional<std::filesystem::path> xscreensaverSettings;
        // Opens the bundle's screen-saver defaults (null: unavailable);
        // Defaults::forModule(bundleIdentifier) when empty.
        std::function<std::unique_ptr<platform::saver::Defaults>()> openDefaults;
        // Deletes a stale bundle; true when it is gone. Removal that never
        // follows symbolic links when empty.
        std::function<bool(const std::filesystem::path&)> removeBundle;
        // Seconds of a steady clock, timing the gap between two key presses
        // (a step of the wall clock is no gap); std::chrono::steady_clock when empty.
        std::function<double()> steadyTime;
        // The web address the update notice names; defaultWebAddress when empty.
        std::string productWebAddress;
    };
    // The program's options: the web services' addresses come from the
    // standard user defaults ("elementSetServiceAddress",
    // "productServiceAddress"), so a run can be kept off the network.
    static Options programOptions();

    // What --help tells beyond the options: where the settings live, which
    // keys a run takes and what each holds (the group names from the groups'
    // table, the ranges from the readers' own bounds).
    static std::string settingsHelp();

    // The configuration's default time warp in single precision.
    static float kDefaultTimeWarp();

    ZeltoScreenSaverView(platform::saver::Rect frame, bool isPreview, platform::saver::Window* window,
                         Options options = {});
    ~ZeltoScreenSaverView() override;

    // Framework entry points.
    void startAnimation() override;
    void stopAnimation() override;
    void animateOneFrame() override;
    void viewDidMoveToWindow() override;
    // The window changed size: the overlays placed from the frame follow it.
    void setFrameSize(platform::saver::Size size) override;
    bool acceptsFirstResponder() const override { return true; }
    // "d" twice within 2 s toggles the debug panel; "c" copies its text.
    void keyDown(const platform::saver::KeyEvent& event) override;

    // The settings window (ConfigureSheet.cpp): built from the stored values
    // on first request and kept until OK or Cancel ends it.
    bool hasConfigureSheet() const override;
    std::shared_ptr<platform::saver::SheetWindow> configureSheet() override;
    // OK: stores speed, groups and debug flag, applies them, ends the sheet.
    virtual void configOK();
    // Cancel: ends the sheet; nothing is stored or applied.
    virtual void configCancel();
    platform::saver::SheetWindow* configWindow() const { return configWindow_.get(); }
    platform::saver::SheetControl* speedPopup() const { return speedPopup_; }
    const std::map<std::string, platform::saver::SheetControl*>& groupCheckboxes() const { return groupCheckboxes_; }

    // The enabled groups stored in the defaults (all groups without them).
    static SatelliteGroupSet loadEnabledGroups(const platform::saver::Defaults* defaults);
    // The stored simulation speed, after registering kDefaultTimeWarp as its
    // default; a stored value that is not, once a float, a normal speed in
    // (0, maxTimeWarp] counts as absent. kDefaultTimeWarp without defaults.
    static float storedTimeWarp(platform::saver::Defaults* defaults);
    static constexpr double maxTimeWarp = 100000;

    // The full-screen view that started last, if it still exists.
    static ZeltoScreenSaverView* activeInstance();

    // State, for the overlays and tests.
    ScreensaverViewModel* viewModel() const { return viewModel_.get(); }
    platform::gpu::WindowSurfaceView* metalView() const { return metalView_.get(); }
    bool isStarted() const { return isStarted_; }
    bool isPreviewMode() const { return isPreviewMode_; }
    int64_t labelFrameCounter() const { return labelFrameCounter_; }
    bool debugActive() const { return debugActive_; }
    // The overlays drawn over every frame (none in the fallback view).
    platform::text::LabelLayer* overlays() const { return overlays_.get(); }
    // The build line shown when there is no view model.
    const platform::text::Label* fallbackLabel() const;

    // The overlays (null when there are none).
    platform::text::Label* watermarkLabel() const { return overlayLabel(watermarkIndex_); }
    platform::text::Label* debugLabel() const { return overlayLabel(debugIndex_); }
    platform::text::Label* corvaneLabel(size_t i) const;
    platform::text::Label* updateLabel() const { return overlayLabel(updateIndex_); }
    // The legend box and, per row, its swatch and its name.
    struct LegendRow {
        size_t swatch = 0, name = 0;
    };
    struct Legend {
        size_t box = 0;
        std::vector<LegendRow> rows;
        double width = 0, height = 0;
        double leading = 0, bottom = 0;
    };
    const std::optional<Legend>& legendContainer() const { return legendContainer_; }
    double lastDKeyTime() const { return lastDKeyTime_; }
    double updatePulsePhase() const { return updatePulsePhase_; }

    // Legend entries (name, colour) for keys, in order, that have a colour.
    static std::vector<std::pair<std::string, Color>> legendEntries(const std::vector<std::string>& keys,
                                                                    const SatelliteClassificationConfig::TextMap<Color>& colors);
    static std::string legendName(const std::string& key);
    // "42s", "5m7s", "2h15m" from seconds of uptime.
    static std::string formatUptime(double seconds);

protected:
    virtual void setup(bool isPreview);
    virtual void windowOcclusionChanged(platform::saver::Window& window);
    // Overlay refreshes, every 3rd and (debug panel shown) every 15th tick.
    virtual void updateLabels();
    virtual void updateDebugLabel();
    // After the settings window changed debugActive: the panel shows only when active.
    virtual void debugActiveChanged();
    void setupOverlays(bool isPreview);
    void setupLegend(bool isPreview);

private:
    void cleanupStaleSaverBundles();
    void showFallbackLabel(bool isPreview, std::shared_ptr<platform::gpu::Device> device);
    void detachMetalView();
    std::unique_ptr<platform::saver::Defaults> openDefaults() const;
    platform::text::Label* overlayLabel(std::optional<size_t> index) const;
    void layoutLegend(double width, double height);
    void placeDebugPanel();
    void copyDebugText();
    double steadyTime() const;
    void endConfigureSheet();

    Options options_;
    std::shared_ptr<platform::gpu::WindowSurfaceView> metalView_;
    std::unique_ptr<ScreensaverViewModel> viewModel_;
    std::unique_ptr<platform::text::LabelLayer> overlays_;
    bool isStarted_ = false;
    bool isPreviewMode_ = false;
    std::shared_ptr<platform::saver::SheetWindow> configWindow_;
    platform::saver::SheetControl* speedPopup_ = nullptr;
    std::map<std::string, platform::saver::SheetControl*> groupCheckboxes_;
    int64_t labelFrameCounter_ = 0;
    bool debugActive_ = false;
    double lastDKeyTime_ = 0;
    double updatePulsePhase_ = 0;
    std::optional<size_t> watermarkIndex_, debugIndex_, updateIndex_;
    std::vector<size_t> corvaneLabelPool_;
    std::optional<Legend> legendContainer_;
    // Puts the panel's colour back after the copy banner.
    platform::dispatch::Timer copyRestore_;
    // The colour it puts back; kept across quick repeated copies.
    platform::text::Rgba copyRestoreColor_;
    // Whether the last stop came from the window being hidden; only such a
    // stop is undone when the window shows again.
    bool stoppedByOcclusion_ = false;

    // Fallback: a surface without a renderer that shows the build line.
    std::shared_ptr<platform::gpu::WindowSurfaceView> fallbackSurface_;
    std::unique_ptr<platform::text::LabelLayer> fallbackLayer_;

    platform::saver::OcclusionCenter::Registration occlusion_;
};

} // namespace zelto
