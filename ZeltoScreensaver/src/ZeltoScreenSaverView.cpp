/*
 * Drives the screensaver view. setup builds the view model, a surface view drawn by its renderer,
 * and a text overlay layer; if the view model cannot be made, it shows a centred fallback label
 * instead. startAnimation reads the stored speed and enabled groups and starts the model,
 * animateOneFrame ticks and redraws it, and stopAnimation and the occlusion handler stop it and
 * detach the surface from its device. The file-wide activeView lets one full-screen view run at a
 * time, each new one stopping the last. It also removes stale copies of the bundle and builds the
 * settings help text and the program options.
 */
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"
#include "ZeltoScreensaver/ConfigureSheet.hpp"
#include "ScreenshotSettings.hpp"

#include "ZeltoCore/UpdateChecker.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoViz/TextureLoader.hpp"

#include "Dispatch/MainQueue.hpp"
#include "Log/Log.hpp"
#include "Log/SaidOnce.hpp"
#include "Saver/ScreenSaverFolder.hpp"
#include "Saver/XScreenSaverPrograms.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zelto {

namespace {

// The running full-screen view: set by startAnimation, cleared by the destructor, and never a
// preview.
ZeltoScreenSaverView* activeView = nullptr;

void requireMain() { platform::dispatch::requireMainThread("ZeltoScreenSaverView"); }

// Turns a frame length into a pixel count: NaN, infinite, zero or negative gives 0, larger lengths
// are capped at 16384, and 1920.7 gives 1920.
int pixels(double length) {
    return std::isfinite(length) && length > 0 ? static_cast<int>(std::min(length, 16384.0)) : 0;
}

} // namespace

// Computed on the first call and cached; a configured warp that is not finite or does not fit a
// float falls back to 1.
float ZeltoScreenSaverView::kDefaultTimeWarp() {
    static const float value = [] {
        const double warp = SatelliteClassification::shared().cameraConfig.defaultTimeWarp;
        // Narrowing a double that a float cannot hold is undefined.
        if (!std::isfinite(warp) || std::fabs(warp) > std::numeric_limits<float>::max()) return 1.0f;
        return static_cast<float>(warp);
    }();
    return value;
}

ZeltoScreenSaverView* ZeltoScreenSaverView::activeInstance() { return activeView; }

ZeltoScreenSaverView::ZeltoScreenSaverView(platform::saver::Rect frame, bool isPreview,
                                           platform::saver::Window* window, Options options)
    : ScreenSaverView(frame, isPreview, window), options_(std::move(options)) {
    requireMain();
    isPreviewMode_ = isPreview;
    setup(isPreview);
}

// Clears activeView only when it points here, so destroying a preview leaves the running view
// registered.
ZeltoScreenSaverView::~ZeltoScreenSaverView() {
    if (activeView == this) activeView = nullptr;
    if (configWindow_) {
        // A presenter that outlives the view must not reach it through the buttons.
        for (const auto& control : configWindow_->controls()) control->action = nullptr;
        endConfigureSheet();
    }
    // The occlusion observer and the expose handler both capture this, so they are dropped before
    // the members they reach are reset.
    occlusion_ = {};
    if (window() != nullptr) window()->setExposeHandler({});
    // The delegate is the view model's renderer, so it is cleared before viewModel_ is reset.
    if (metalView_) metalView_->setDelegate(nullptr);
    overlays_.reset();
    metalView_.reset();
    viewModel_.reset();
    fallbackLayer_.reset();
    fallbackSurface_.reset();
}

// Options may supply openDefaults; otherwise the module's store for bundleIdentifier is opened.
std::unique_ptr<platform::saver::Defaults> ZeltoScreenSaverView::openDefaults() const {
    if (options_.openDefaults) return options_.openDefaults();
    return platform::saver::Defaults::forModule(bundleIdentifier);
}

void ZeltoScreenSaverView::setup(bool isPreview) {
    setAnimationTimeInterval(1.0 / 60.0);
    cleanupStaleSaverBundles();
    // The stored debug flag decides whether the panel shows. Read before
    // anything can fail: the settings window shows it and OK writes it back.
    if (auto defaults = openDefaults()) debugActive_ = defaults->boolForKey(std::string(configuresheet::debugKey));

    // The Earth image decodes while the device and the shaders are made.
    TextureLoader::prefetchEarthDayImage();
    // Without a window a headless device is made, so the view model can still be built; the
    // surface is then offscreen at the frame's pixel size.
    auto device = window() != nullptr ? window()->makeDevice() : platform::gpu::Device::makeHeadless();
    viewModel_ = ScreensaverViewModel::make(device, options_.viewModel);
    // On failure only the fallback is built: metalView_, overlays_ and the occlusion observer stay
    // empty, and the later methods check for that.
    if (!viewModel_) {
        platform::log::system("ZeltoScreensaver: ScreensaverViewModel init failed (Metal unavailable?), showing fallback");
        showFallbackLabel(isPreview, std::move(device));
        return;
    }

    auto& renderer = viewModel_->renderer();
    metalView_ = window() != nullptr
                     ? window()->makeSurfaceView(renderer.device())
                     : platform::gpu::WindowSurfaceView::makeOffscreen(renderer.device(), pixels(frame().width),
                                                                       pixels(frame().height));
    if (metalView_) {
        metalView_->setDelegate(&renderer);
        const auto clear = SatelliteClassification::shared().mtlClearColor();
        metalView_->clearColor = {clear[0], clear[1], clear[2], clear[3]};
    }

    occlusion_ = platform::saver::OcclusionCenter::shared().addObserver(
        [this](platform::saver::Window& changed) { windowOcclusionChanged(changed); });

    platform::log::system("ZeltoScreensaver: setup complete (isPreview=%d, Metal OK)", isPreview ? 1 : 0);

    // The overlays lie above the renderer's frame, drawn before it is shown.
    overlays_ = std::make_unique<platform::text::LabelLayer>(renderer.device());
    if (metalView_) {
        // The callback checks overlays_ on each draw, because the destructor resets it.
        metalView_->setOverlay([this](int width, int height) {
            if (overlays_) overlays_->draw(width, height);
        });
    }
    // setupOverlays needs overlays_ to exist, and debugActiveChanged comes last so the panel
    // follows the debugActive_ read at the start.
    setupOverlays(isPreview);
    debugActiveChanged();
}

void ZeltoScreenSaverView::showFallbackLabel(bool isPreview, std::shared_ptr<platform::gpu::Device> device) {
    // A null device, or a surface that cannot be made, leaves no fallback, and fallbackLabel then
    // returns null.
    if (!device) return;  // nothing can draw: the window stays black
    if (window() != nullptr)
        fallbackSurface_ = window()->makeSurfaceView(device);
    else
        fallbackSurface_ =
            platform::gpu::WindowSurfaceView::makeOffscreen(device, pixels(frame().width), pixels(frame().height));
    if (!fallbackSurface_) return;
    fallbackSurface_->clearColor = {0, 0, 0, 1};  // the view's black layer
    fallbackLayer_ = std::make_unique<platform::text::LabelLayer>(device);
    platform::text::Label label;
    label.text = buildLine;
    label.font = {platform::text::Font::Family::monospaced, isPreview ? 8.0f : 24.0f,
                  platform::text::Font::Weight::medium};
    label.color = {1, 1, 1, 1};
    label.opacity = 0.6f;
    label.alignment = platform::text::Alignment::center;
    label.centredInView = true;
    fallbackLayer_->add(std::move(label));
    fallbackSurface_->setOverlay([this](int width, int height) {
        if (fallbackLayer_) fallbackLayer_->draw(width, height);
    });
    // No renderer drives this surface, so it is drawn once now and again on each expose of the
    // window.
    fallbackSurface_->drawWithoutDelegate();
    if (window() != nullptr)
        window()->setExposeHandler([this] {
            if (fallbackSurface_) fallbackSurface_->drawWithoutDelegate();
        });
}

// The fallback layer's first label, or null when no fallback was built.
const platform::text::Label* ZeltoScreenSaverView::fallbackLabel() const {
    if (!fallbackLayer_ || fallbackLayer_->labels().empty()) return nullptr;
    return &fallbackLayer_->labels().front();
}

// Deletes other bundle folders in the screen saver folder that carry this bundleIdentifier,
// keeping this copy and any copy holding a program the xscreensaver settings start. Those settings
// are read once, and only after a candidate is found. If they cannot be read, the method stops
// without removing anything.
void ZeltoScreenSaverView::cleanupStaleSaverBundles() {
    namespace folder = platform::saver::folder;
    const auto screenSavers = options_.screenSaverFolder ? options_.screenSaverFolder : folder::screenSaverFolder();
    if (!screenSavers) return;
    const auto names = folder::entryNames(*screenSavers);
    if (!names) return;
    const std::string own = options_.bundleFolderName ? *options_.bundleFolderName : folder::runningBundleFolderName();
    // A program run from anywhere but a bundle (the build tree) has no copy
    // of its own that the others could be stale copies of.
    if (!folder::isBundleName(own)) return;
    // The copy the daemon starts is in use, whatever its name; read once a
    // copy could be removed.
    std::optional<std::optional<std::vector<std::filesystem::path>>> inUse;
    for (const auto& name : *names) {
        if (!folder::isBundleName(name)) continue;
        if (name == own) continue;
        const auto entry = *screenSavers / name;
        const auto identifier = folder::bundleIdentifier(entry);
        // A bundle with another identifier, or none, belongs to another saver and is left alone.
        if (!identifier || *identifier != bundleIdentifier) continue;
        if (!inUse) {
            const auto settings = options_.xscreensaverSettings ? options_.xscreensaverSettings
                                                                : platform::saver::xscreensaver::settingsFile();
            std::string why;
            inUse = platform::saver::xscreensaver::userProgramPaths(settings, &why);
            if (!*inUse) {
                // What the daemon starts is unknown: any copy may be it.
                platform::log::system("ZeltoScreensaver: cannot read %s (%s); no older bundle is removed",
                                      settings->c_str(), why.c_str());
                return;
            }
        }
        // A copy holding any path the daemon is set to start is kept.
        if (folder::holdsAnyOf(entry, **inUse)) continue;
        // Only a deletion that happened is reported.
        const bool removed =
            options_.removeBundle ? options_.removeBundle(entry) : folder::removeWithoutFollowingLinks(entry);
        if (removed)
            platform::log::system("ZeltoScreensaver: removed stale bundle '%s' (same bundle ID)", name.c_str());
    }
}

// Returns all groups when there is no store, no key, any element that is not a text, or no element
// naming a known group; otherwise it returns the groups named. Example: ["x", a valid name] keeps
// that one group, while [3, a valid name] shows all of them.
SatelliteGroupSet ZeltoScreenSaverView::loadEnabledGroups(const platform::saver::Defaults* defaults) {
    const auto& all = SatelliteGroupDefinition::allCases();
    const SatelliteGroupSet everything(all.begin(), all.end());
    if (defaults == nullptr) return everything;
    const auto stored = defaults->arrayForKey(std::string(configuresheet::enabledGroupsKey));
    if (!stored) return everything;
    // A few values, each cut short, name what was passed over in one line.
    constexpr std::size_t namedAtMost = 6, valueBytes = 48;
    SatelliteGroupSet groups;
    std::string passedOver;
    std::size_t unnamed = 0;
    bool onlyTexts = true;
    for (const auto& element : *stored) {
        std::optional<SatelliteGroupDefinition> group;
        if (element.is_string()) group = SatelliteGroupDefinition::fromRawValue(element.get<std::string>());
        else onlyTexts = false;
        if (group) {
            groups.insert(*group);
            continue;
        }
        // Only the first six unknown values are named, each bounded to 48 bytes: nine unknowns
        // give six names and " and 3 more".
        if (++unnamed <= namedAtMost)
            passedOver += (passedOver.empty() ? "" : ", ") + platform::log::bounded(element.dump(), valueBytes);
    }
    const bool showAll = !onlyTexts || groups.empty();
    if (unnamed > 0) {
        if (unnamed > namedAtMost) passedOver += " and " + std::to_string(unnamed - namedAtMost) + " more";
        const std::string line = passedOver + (showAll ? "; all groups are shown" : "");
        // Said once for what is stored, however often the settings are read.
        static platform::log::SaidOnce reported;
        // The check is keyed on the whole line, so a different stored value is logged again.
        if (reported.first(line))
            platform::log::system("ZeltoScreensaver: stored EnabledGroups names no group in %s", line.c_str());
    }
    return showAll ? everything : groups;
}

float ZeltoScreenSaverView::storedTimeWarp(platform::saver::Defaults* defaults) {
    if (defaults == nullptr) return kDefaultTimeWarp();
    defaults->registerDefaults({{std::string(configuresheet::timeWarpKey), kDefaultTimeWarp()}});
    const std::string key(configuresheet::timeWarpKey);
    const auto value = defaults->object(key);
    // A damaged or hand-edited value would stop, reverse or overflow the clock.
    // It is checked as the float the clock is given: a tiny positive double
    // becomes 0 there.
    std::optional<float> warp;
    // A value that is not a number, or whose magnitude exceeds maxTimeWarp, leaves warp empty; NaN
    // also fails the test.
    if (value && value->is_number() && std::fabs(value->get<double>()) <= maxTimeWarp)
        warp = static_cast<float>(value->get<double>());
    // Zero, negative and subnormal speeds are refused: 1e-40 becomes a subnormal float, isnormal
    // is false, and the default is used.
    if (warp && *warp > 0.0f && std::isnormal(*warp)) return *warp;
    // Logged only when a value was actually stored, not for an absent key.
    if (defaults->hasStoredValue(key))
        platform::log::system("ZeltoScreensaver: stored TimeWarp is not a usable speed, using default");
    return kDefaultTimeWarp();
}

void ZeltoScreenSaverView::startAnimation() {
    requireMain();
    ScreenSaverView::startAnimation();
    platform::log::system("ZeltoScreensaver: startAnimation() isStarted=%d isPreview=%d hasVM=%d", isStarted_ ? 1 : 0,
                          isPreviewMode_ ? 1 : 0, viewModel_ ? 1 : 0);
    // A second start while running goes no further than the base call and the log, so the model is
    // not restarted.
    if (isStarted_) return;
    if (!isPreviewMode_) {
        // A new full-screen view stops the previous one; a preview neither stops another view nor
        // becomes active.
        if (activeView != nullptr && activeView != this && !activeView->isPreviewMode_) {
            activeView->stopAnimation();
            // Its window showing again must not take the screen back.
            activeView->stoppedByOcclusion_ = false;
        }
        activeView = this;
    }
    isStarted_ = true;
    stoppedByOcclusion_ = false;
    // Reattaches the device and delegate that detachMetalView cleared when the view was last
    // stopped.
    if (metalView_ && !metalView_->device() && viewModel_) {
        metalView_->setDevice(viewModel_->renderer().device());
        metalView_->setDelegate(&viewModel_->renderer());
    }
    // Speed and groups are read again on each start, so settings saved while stopped take effect.
    auto defaults = openDefaults();
    const float speed = storedTimeWarp(defaults.get());
    if (viewModel_) viewModel_->clock().setTimeWarp(static_cast<double>(speed));
    const auto groups = loadEnabledGroups(defaults.get());
    if (viewModel_) {
        viewModel_->enabledGroups = groups;
        viewModel_->start();
    }
}

void ZeltoScreenSaverView::stopAnimation() {
    requireMain();
    ScreenSaverView::stopAnimation();
    platform::log::system("ZeltoScreensaver: stopAnimation()");
    isStarted_ = false;
    if (viewModel_) viewModel_->stop();
    detachMetalView();
}

void ZeltoScreenSaverView::detachMetalView() {
    if (!metalView_) return;
    metalView_->setDelegate(nullptr);
    metalView_->setDevice(nullptr);
}

void ZeltoScreenSaverView::animateOneFrame() {
    requireMain();
    if (!isStarted_) return;
    const bool screenshot = viewModel_ && viewModel_->isScreenshotMode;
    // Screenshot mode draws even without a visible window; otherwise a missing or hidden window
    // skips the whole frame, tick included.
    if (!screenshot && (window() == nullptr || !window()->isVisible())) return;
    if (viewModel_) viewModel_->tick();
    ++labelFrameCounter_;
    if (screenshot) {
        if (overlays_)
            for (auto& label : overlays_->labels()) label.hidden = true;
    } else {
        // Labels refresh every third frame and the debug panel every fifteenth: at 60 frames per
        // second, that is 20 and 4 times a second.
        if (labelFrameCounter_ % 3 == 0) updateLabels();
        if (debugActive_ && labelFrameCounter_ % 15 == 0) updateDebugLabel();
    }
    if (metalView_) metalView_->draw();
}

void ZeltoScreenSaverView::viewDidMoveToWindow() {
    requireMain();
    // Only leaving a window matters; a running full-screen view then stops its model fully and
    // detaches the surface.
    if (window() != nullptr) return;
    if (isStarted_ && !isPreviewMode_) {
        if (viewModel_) viewModel_->fullStop();
        isStarted_ = false;
        detachMetalView();
    }
}

void ZeltoScreenSaverView::setFrameSize(platform::saver::Size size) {
    requireMain();
    ScreenSaverView::setFrameSize(size);
    // The legend and the debug panel are placed again for each new size.
    layoutLegend(size.width, size.height);
    placeDebugPanel();
}

void ZeltoScreenSaverView::windowOcclusionChanged(platform::saver::Window& changed) {
    requireMain();
    // Previews and screenshot mode ignore occlusion, and only a change to this view's own window
    // counts.
    if (isPreviewMode_) return;
    if (viewModel_ && viewModel_->isScreenshotMode) return;
    if (window() == nullptr || &changed != window()) return;
    if (changed.isVisible()) {
        if (viewModel_) viewModel_->isPaused = false;
        // Only a run that hiding stopped comes back; a view that another
        // full-screen view stopped stays stopped.
        if (!isStarted_ && stoppedByOcclusion_) startAnimation();
    } else {
        if (viewModel_) viewModel_->isPaused = true;
        if (isStarted_) {
            stopAnimation();
            // Set after stopAnimation, so showing the window again restarts only a run that hiding
            // stopped.
            stoppedByOcclusion_ = true;
        }
    }
}

namespace {

// "1, 10, 100 and 1000".
std::string speedChoicesText() {
    std::string text;
    const auto& choices = configuresheet::speedChoices;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%g", static_cast<double>(choices[i].speed));
        // No separator before the first choice, " and " before the last, ", " otherwise; a single
        // choice prints alone.
        text += (i == 0 ? "" : i + 1 == choices.size() ? " and " : ", ") + std::string(speed);
    }
    return text;
}

// The groups' raw names, comma-separated, in lines of at most `width` bytes after `indent`.
std::string groupNamesText(const std::string& indent, std::size_t width) {
    std::string text, line;
    for (const auto& group : SatelliteGroupDefinition::allCases()) {
        const std::string name(group.rawValue());
        if (!line.empty() && line.size() + 2 + name.size() > width) {
            text += indent + line + ",\n";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + name;
    }
    // The last line gets no trailing comma; with no groups the result is just indent and a
    // newline.
    return text + indent + line + "\n";
}

} // namespace

std::string ZeltoScreenSaverView::settingsHelp() {
    // Keys are indented six spaces and their continuation lines ten.
    const std::string keys = "      ", more = "          ";
    // The speed lines are formatted separately because the max and default speeds are numbers;
    // snprintf cuts them at 512 bytes.
    char speed[512];
    std::snprintf(speed, sizeof speed,
                  "%sTimeWarp: the simulation's speed in times real time, above 0, up to %g (default %g);\n"
                  "%sthe settings window offers %s\n",
                  keys.c_str(), maxTimeWarp, static_cast<double>(kDefaultTimeWarp()), more.c_str(),
                  speedChoicesText().c_str());
    return std::string("\n"
                       "Settings live in ${XDG_CONFIG_HOME:-~/.config}:\n"
                       "  ") + bundleIdentifier + ".json\n"
           "      (--configure writes these)\n" +
           speed +
           keys + "EnabledGroups: the groups shown, a list of these names (absent, or naming none: all of them):\n" +
           groupNamesText(more, 80) +
           keys + "zelto_debug_screensaver: true shows the debug panel\n"
           "  zelto-saver.json\n"
           "      elementSetServiceAddress, productServiceAddress: the web services' addresses\n" +
           ScreenshotSettings::help(keys) +
           "The catalogue is ${XDG_DATA_HOME:-~/.local/share}/ZeltoData/satellites.sqlite.\n"
           "Keys (in a window of its own): \"d\" twice within 2 s shows or hides the debug panel;\n"
           "\"c\" copies the panel's text while it shows.\n";
}

// Reads the two service addresses from the standard defaults, each applied only when stored; the
// product address goes straight to UpdateChecker's shared configuration, not into the returned
// options.
ZeltoScreenSaverView::Options ZeltoScreenSaverView::programOptions() {
    Options options;
    if (auto defaults = platform::saver::Defaults::standard()) {
        if (auto address = defaults->stringForKey("elementSetServiceAddress"))
            options.viewModel.dataSettings.serviceBaseAddress = *address;
        if (auto address = defaults->stringForKey("productServiceAddress"))
            UpdateChecker::configureShared(*address);
    }
    return options;
}

} // namespace zelto
