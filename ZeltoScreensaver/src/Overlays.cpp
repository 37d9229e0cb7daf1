// The text and colour overlays over the saver's frame, their refresh, and
// the keyboard.
#include "ZeltoScreensaver/ZeltoScreenSaverView.hpp"
#include "ZeltoScreensaver/ConfigureSheet.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/SteadyMediaTime.hpp"

#include "Log/Log.hpp"
#include "Saver/Pasteboard.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace zelto {

namespace {

using platform::text::Alignment;
using platform::text::Font;
using platform::text::Frame;
using platform::text::Label;
using platform::text::Pin;
using platform::text::Rgba;

// The size of the fixed label pool; updateLabels shows at most this many of the view model's
// labels.
constexpr size_t kCorvanePoolSize = 8;
// Caps the debug panel's text, and the copy banner counts as one of these lines.
constexpr size_t kDebugMaxLines = 12;
// Past this width, placeDebugPanel stops pinning the panel and gives it a fixed frame.
constexpr double kDebugMaxWidth = 320;
constexpr const char* kCommitHash = "1ca1b52";
constexpr const char* kBuildTime = "2026-04-12 20:59 PT";
constexpr const char* kCopiedBanner = "── Copied to clipboard! ──\n";

Font mono(float size, Font::Weight weight = Font::Weight::regular) {
    return Font{Font::Family::monospaced, size, weight};
}

// Maps the colour's x, y, z to red, green, blue and takes the alpha separately.
Rgba rgba(const Color& c, float alpha) { return Rgba{c.x, c.y, c.z, alpha}; }

// The first `count` lines of a text.
std::string firstLines(const std::string& text, size_t count) {
    // Cuts before the count-th newline: count 2 on "a\nb\nc" gives "a\nb". Text with fewer lines,
    // or a count of 0 (the counter starts at 1), is returned whole.
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && ++lines == count) return text.substr(0, i);
    return text;
}

// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& utf8, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so a cut always falls before a lead byte and
        // never splits a character.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (characters++ == count) return utf8.substr(0, i);
    }
    return utf8;
}

std::string formatted(const char* format, double value) {
    char buffer[64];
    // Output longer than 63 characters is truncated.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// "yyyy-MM-dd HH:mm:ss" of a Unix time, UTC or local; "" when out of range.
std::string dateText(double unixSeconds, bool utc, bool centiseconds) {
    // Values that are not finite or exceed 1e14 in size give "" before the time_t cast and
    // calendar conversion.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e14) return "";
    // Floor keeps the fraction non-negative for negative times as well.
    const double whole = std::floor(unixSeconds);
    const auto t = static_cast<std::time_t>(whole);
    std::tm parts{};
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return "";
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    std::string text = buffer;
    if (centiseconds) {
        // The fraction is truncated, not rounded, and capped at 99: 0.999 s gives ".99".
        const int cs = std::min(99, static_cast<int>((unixSeconds - whole) * 100));
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%02d", cs);
        text += fraction;
    }
    return text;
}

double systemUptime() {
    timespec ts{};
    // 0 when the monotonic clock cannot be read.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const char* presetName(ScreensaverPreset preset) {
    switch (preset) {
    case ScreensaverPreset::leo: return "LEO";
    case ScreensaverPreset::geo: return "GEO";
    case ScreensaverPreset::polar: return "Polar";
    case ScreensaverPreset::follow: return "Follow";
    }
    // Reached only for a value outside the four cases.
    return "";
}

struct LegendMetrics {
    double margin, rowHeight, fontSize, swatchSide, textStart, swatchOffset, swatchCorner, labelDrop, boxCorner;
    double leading, bottom;
};

LegendMetrics legendMetrics(bool isPreview) {
    // Preview metrics, in the order of LegendMetrics' fields; full-screen ones follow.
    if (isPreview) return {4, 9, 5, 6, 13, 1.5, 1, 0, 4, 6, 6};
    return {10, 16, 11, 12, 28, 2, 2, 1, 8, 20, 20};
}

// Bottom-up rectangles, as the placement rules speak of them.
struct Rect {
    double x, y, w, h;
    // Strict comparisons: rectangles that only touch at an edge do not intersect.
    bool intersects(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

} // namespace

std::string ZeltoScreenSaverView::legendName(const std::string& key) {
    static const std::map<std::string, std::string> names = {
        {"starlink", "Starlink"}, {"gps", "GPS"},          {"glonass", "GLONASS"},
        {"galileo", "Galileo"},   {"weather", "Weather"},  {"stations", "ISS / Stations"},
        {"iridium", "Iridium"},   {"geo", "Other / GEO"},
    };
    // Known keys get their fixed names; any other key is title-cased below.
    if (auto found = names.find(key); found != names.end()) return found->second;
    // Each word capitalised, the rest in lower case.
    std::string name = key;
    bool wordStart = true;
    for (char& c : name) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
        if (letter) c = static_cast<char>(wordStart ? std::toupper(static_cast<unsigned char>(c))
                                                    : std::tolower(static_cast<unsigned char>(c)));
        // Only whitespace starts a word, so "x-ray" becomes "X-ray" and "NOAA" becomes "Noaa".
        wordStart = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return name;
}

std::vector<std::pair<std::string, Color>>
ZeltoScreenSaverView::legendEntries(const std::vector<std::string>& keys,
                                    const SatelliteClassificationConfig::TextMap<Color>& colors) {
    std::vector<std::pair<std::string, Color>> entries;
    // Keys keep their order; a key without a colour is skipped silently.
    for (const auto& key : keys) {
        auto found = colors.find(key);
        if (found == colors.end()) continue;
        entries.emplace_back(legendName(key), found->second);
    }
    return entries;
}

std::string ZeltoScreenSaverView::formatUptime(double seconds) {
    // Non-finite or non-positive input counts as 0, and the 1e15 cap keeps the cast in range. For
    // example, 307 gives "5m7s" and 8100 gives "2h15m"; the hour form drops the seconds.
    const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::min(seconds, 1e15)) : 0;
    char buffer[64];
    if (s < 60)
        std::snprintf(buffer, sizeof buffer, "%llds", s);
    else if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lldm%llds", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lldh%lldm", s / 3600, (s / 60) % 60);
    return buffer;
}

platform::text::Label* ZeltoScreenSaverView::overlayLabel(std::optional<size_t> index) const {
    // A missing layer, unset index or index past the labels yields null.
    if (!overlays_ || !index || *index >= overlays_->labels().size()) return nullptr;
    return &overlays_->labels()[*index];
}

platform::text::Label* ZeltoScreenSaverView::corvaneLabel(size_t i) const {
    return i < corvaneLabelPool_.size() ? overlayLabel(corvaneLabelPool_[i]) : nullptr;
}

double ZeltoScreenSaverView::steadyTime() const {
    return options_.steadyTime ? options_.steadyTime() : steadyMediaTime();
}

void ZeltoScreenSaverView::setupOverlays(bool isPreview) {
    if (!overlays_) return;
    // Without a font nothing can be drawn: the saver runs on without overlays.
    if (!platform::text::isFontAvailable(mono(isPreview ? 5.0f : 10.0f))) {
        platform::log::system("ZeltoScreensaver: no monospaced font found, overlays disabled");
        return;
    }
    const auto& config = SatelliteClassification::shared();
    // Returns the new label's position; the stored indices rely on labels only being appended,
    // never reordered.
    auto add = [this](Label label) {
        overlays_->add(std::move(label));
        return overlays_->labels().size() - 1;
    };

    Label watermark;
    watermark.text = buildLine;
    watermark.font = mono(isPreview ? 5 : 10);
    watermark.color = {1, 1, 1, 0.3f};
    watermark.pin = Pin{Pin::Horizontal::trailing, 12, Pin::Vertical::bottom, 8};
    watermarkIndex_ = add(std::move(watermark));

    Label debug;
    debug.font = mono(isPreview ? 5 : 10);
    debug.color = {0.5f, 1.0f, 0.5f, 0.9f};
    debug.background = Rgba{0, 0, 0, 0.85f};
    debug.pin = Pin{Pin::Horizontal::trailing, 8, Pin::Vertical::top, 8};
    // Hidden until debugActiveChanged shows it.
    debug.hidden = true;
    debugIndex_ = add(std::move(debug));

    for (size_t i = 0; i < kCorvanePoolSize; ++i) {
        Label corvane;
        corvane.font = mono(isPreview ? 4 : 9, Font::Weight::medium);
        const Color color = config.nsColor("corvane");
        // The constellation colour's own alpha is kept.
        corvane.color = rgba(color, color.w);
        corvane.background = Rgba{0, 0, 0, 0.4f};
        corvane.hidden = true;
        corvaneLabelPool_.push_back(add(std::move(corvane)));
    }

    // The legend's labels come between the pool and the update notice, so updateIndex_ follows
    // theirs.
    setupLegend(isPreview);

    Label update;
    update.text = "New version available — " +
                  (options_.productWebAddress.empty() ? std::string(defaultWebAddress) : options_.productWebAddress);
    update.font = mono(isPreview ? 6 : 28, Font::Weight::bold);
    update.color = {1, 1, 1, 1};
    update.alignment = Alignment::center;
    update.shadow = platform::text::Shadow{{1, 1, 1, 0.6f}, isPreview ? 2.0f : 8.0f, 0, 0};
    update.pin = Pin{Pin::Horizontal::centre, 0, Pin::Vertical::bottom, isPreview ? 20.0 : 80.0};
    // Invisible until updateLabels finds updateAvailable set.
    update.opacity = 0;
    updateIndex_ = add(std::move(update));
}

void ZeltoScreenSaverView::setupLegend(bool isPreview) {
    if (!overlays_) return;
    const auto& config = SatelliteClassification::shared();
    const LegendMetrics m = legendMetrics(isPreview);
    const auto entries = legendEntries(config.legendKeys, config.constellationColors);
    const Font font = mono(static_cast<float>(m.fontSize));
    double widest = 0;
    for (const auto& entry : entries) widest = std::max(widest, platform::text::measureText(entry.first, font).width);

    Legend legend;
    // Sized from the widest measured name. Full screen with 8 entries gives a height of 8·16 +
    // 2·10 = 148.
    legend.width = m.textStart + widest + m.margin;
    legend.height = static_cast<double>(entries.size()) * m.rowHeight + 2 * m.margin;
    legend.leading = m.leading;
    legend.bottom = m.bottom;

    Label box;
    box.background = Rgba{0, 0, 0, 0.35f};
    box.cornerRadius = static_cast<float>(m.boxCorner);
    box.opacity = 0;
    overlays_->add(std::move(box));
    legend.box = overlays_->labels().size() - 1;

    for (const auto& [name, color] : entries) {
        Label swatch;
        swatch.background = rgba(color, 1);
        swatch.cornerRadius = static_cast<float>(m.swatchCorner);
        swatch.opacity = 0;
        overlays_->add(std::move(swatch));
        LegendRow row;
        row.swatch = overlays_->labels().size() - 1;

        Label text;
        text.text = name;
        text.font = font;
        text.color = {1, 1, 1, 0.8f};
        text.opacity = 0;
        overlays_->add(std::move(text));
        row.name = overlays_->labels().size() - 1;
        legend.rows.push_back(row);
    }
    legendContainer_ = std::move(legend);
    // Laid out once at once with the current frame; updateLabels lays it out again on every call.
    layoutLegend(frame().width, frame().height);
}

// Frames of the legend's parts in a view of this size (top-down points).
void ZeltoScreenSaverView::layoutLegend(double width, double height) {
    (void)width;
    // The width is not needed, because the box sits against the leading edge.
    if (!overlays_ || !legendContainer_) return;
    const Legend& legend = *legendContainer_;
    const LegendMetrics m = legendMetrics(isPreviewMode_);
    auto& labels = overlays_->labels();
    // Top-down frames: with H 1080, bottom 20 and height 148, the box's top is at 912.
    const double boxTop = height - legend.bottom - legend.height;
    labels[legend.box].frame = Frame{legend.leading, boxTop, legend.width, legend.height};
    const double textWidth = legend.width - m.textStart - m.margin;
    for (size_t i = 0; i < legend.rows.size(); ++i) {
        // Rows from the top; y counts up from the box's bottom.
        const double y = legend.height - m.margin - static_cast<double>(i + 1) * m.rowHeight + m.swatchOffset;
        labels[legend.rows[i].swatch].frame =
            Frame{legend.leading + m.margin, boxTop + legend.height - y - m.swatchSide, m.swatchSide, m.swatchSide};
        labels[legend.rows[i].name].frame = Frame{legend.leading + m.textStart,
                                                  boxTop + legend.height - (y - m.labelDrop) - m.rowHeight,
                                                  textWidth, m.rowHeight};
    }
}

void ZeltoScreenSaverView::updateLabels() {
    if (!overlays_) return;
    const double B = frame().width, H = frame().height;
    auto& labels = overlays_->labels();
    ScreensaverViewModel* vm = viewModel_.get();

    if (legendContainer_) {
        // Laid out again each call, so a changed frame size carries through; opacity follows the
        // view model's legendAlpha.
        layoutLegend(B, H);
        if (vm) {
            const float alpha = static_cast<float>(vm->legendAlpha);
            labels[legendContainer_->box].opacity = alpha;
            for (const auto& row : legendContainer_->rows) {
                labels[row.swatch].opacity = alpha;
                labels[row.name].opacity = alpha;
            }
        }
    }

    if (Label* notice = updateLabel()) {
        if (!vm || !vm->updateAvailable) {
            notice->opacity = 0;
        } else {
            // The phase advances 1/60 per call, and sin(π·phase) repeats every 120 calls; opacity
            // swings between 0.4 and 1.0, and scale between 0.94 and 1.0.
            updatePulsePhase_ += 1.0 / 60.0;
            const double s = std::sin(M_PI * updatePulsePhase_);
            notice->opacity = static_cast<float>(0.7 + 0.3 * s);
            notice->scale = static_cast<float>(0.97 + 0.03 * s);
        }
    }

    if (Label* watermark = watermarkLabel(); watermark && vm) {
        // While an attribution is current, it replaces the count, offset and build text.
        if (vm->currentAttribution)
            watermark->text = *vm->currentAttribution;
        else
            watermark->text = std::to_string(vm->satelliteCount) + " sats  T" + vm->simulationTimeOffset() + "  " +
                              kCommitHash + " · " + kBuildTime;
    }

    // A static empty list, so with no view model every pool label is hidden.
    static const std::vector<ScreensaverViewModel::CorvaneLabel> none;
    const auto& entries = vm ? vm->corvaneLabels : none;
    std::vector<Rect> placed;
    for (size_t i = 0; i < corvaneLabelPool_.size(); ++i) {
        Label& label = labels[corvaneLabelPool_[i]];
        if (i >= entries.size()) {
            label.hidden = true;
            continue;
        }
        const auto& entry = entries[i];
        const std::string text = " " + entry.name + " ";
        if (text != label.text) {
            label.text = text;
            // Resized only when the text changed, not on every refresh.
            label.sizeToFit();
        }
        const double w = label.frame.width, h = label.frame.height;
        // The point is a fraction of the view with y measured from the top; placement works
        // bottom-up. At 1920×1080, point (0.5, 0.25) and a 100×20 label give x 910 and bottom-up y
        // 800.
        const double x = B * entry.point.x - w / 2;
        double y = H * (1 - entry.point.y) - h / 2;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            label.hidden = true;
            continue;
        }
        const Rect proposed{x, y, w, h};
        // Checked against earlier labels in pool order; a clash moves this label to 4 points
        // beneath the one it overlaps.
        for (const Rect& other : placed) {
            const Rect grown{other.x - 4, other.y - 4, other.w + 8, other.h + 8};
            if (proposed.intersects(grown)) y = other.y - h - 4;
        }
        // Converts back to a top-down frame: 1080 - 800 - 20 = 260 in the example above.
        label.frame = Frame{x, H - y - h, w, h};
        placed.push_back({x, y, w, h});
        label.hidden = false;
    }
}

void ZeltoScreenSaverView::updateDebugLabel() {
    Label* panel = debugLabel();
    ScreensaverViewModel* vm = viewModel_.get();
    if (!vm || !panel) return;
    const double interval = animationTimeInterval();
    // Derived from the framework's animation interval rather than counted frames; 0 without a
    // surface view.
    const long fps = metalView_ && interval > 0 ? std::lround(1.0 / interval) : 0;
    auto& camera = vm->renderer().camera();
    constexpr float kPi = 3.1415925f;
    const float az = camera.azimuth() * 180.0f / kPi;
    const float el = camera.elevation() * 180.0f / kPi;
    std::string text = "FPS: " + std::to_string(fps) + "  sats: " + std::to_string(vm->satelliteCount);
    // Simulated time is shown in UTC; wall time below is local, with centiseconds.
    text += "\nsim:  " + dateText(vm->clock().currentDate().unixTime(), true, false) + " UTC" + "  (" +
            formatted("%.0fx", vm->clock().timeWarp());
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    text += ")\nwall: " +
            dateText(static_cast<double>(wall.tv_sec) + static_cast<double>(wall.tv_nsec) * 1e-9, false, true) +
            "  up: " + formatUptime(systemUptime());
    text += "\ncam: d=" + formatted("%.2f", static_cast<double>(camera.distance)) + " az=" +
            formatted("%.1f°", static_cast<double>(az)) + " el=" + formatted("%.1f°", static_cast<double>(el));
    text += std::string("\npreset: ") + presetName(vm->currentPreset) + "  follow: " +
            (vm->followedSatelliteName ? firstCharacters(*vm->followedSatelliteName, 20) : std::string("none"));
    text += "\n'd' twice=toggle  'c'=copy";
    panel->text = firstLines(text, kDebugMaxLines);
    placeDebugPanel();
}

// Against the top trailing corner; no wider than the panel's maximum.
void ZeltoScreenSaverView::placeDebugPanel() {
    Label* panel = debugLabel();
    if (!panel) return;
    const double width = panel->fittingSize().width;
    // A panel that fits keeps the corner pin; a wider one gets an explicit frame at the maximum
    // width and its fitting height.
    if (width <= kDebugMaxWidth) {
        panel->pin = Pin{Pin::Horizontal::trailing, 8, Pin::Vertical::top, 8};
        return;
    }
    // The pin is dropped so that the explicit frame takes effect.
    panel->pin.reset();
    panel->frame = Frame{frame().width - 8 - kDebugMaxWidth, 8, kDebugMaxWidth, panel->fittingSize().height};
}

void ZeltoScreenSaverView::keyDown(const platform::saver::KeyEvent& event) {
    if (event.characters == "d") {
        const double t = steadyTime();
        // Two presses within 2 s of the steady clock toggle the panel, and the setting is stored
        // at once. Resetting to 0 makes a third press start a new pair.
        if (t - lastDKeyTime_ < 2) {
            debugActive_ = !debugActive_;
            debugActiveChanged();
            if (auto defaults = openDefaults()) {
                defaults->set(std::string(configuresheet::debugKey), debugActive_);
                if (!defaults->synchronize())
                    platform::log::system("ZeltoScreensaver: settings could not be written to %s",
                                          defaults->path().c_str());
            }
            lastDKeyTime_ = 0;
        } else {
            lastDKeyTime_ = t;
        }
        return;
    }
    // "c" is taken only while the panel is active; otherwise, like every other key, it goes to the
    // framework.
    if (event.characters == "c" && debugActive_) {
        copyDebugText();
        return;
    }
    ScreenSaverView::keyDown(event);
}

void ZeltoScreenSaverView::copyDebugText() {
    Label* panel = debugLabel();
    if (!panel || panel->text.empty()) return;
    const std::string copied = panel->text;
    auto& pasteboard = platform::saver::Pasteboard::general();
    pasteboard.clearContents();
    // No banner when nothing reached the clipboard (no X display).
    if (!pasteboard.setString(copied)) {
        platform::log::system("ZeltoScreensaver: clipboard unavailable, debug text not copied");
        return;
    }
    // A copy while the banner still shows keeps the colour from before the
    // first one, or the panel would stay white.
    if (!copyRestore_.isValid()) copyRestoreColor_ = panel->color;
    panel->color = {1, 1, 1, 1};
    panel->text = firstLines(kCopiedBanner + copied, kDebugMaxLines);
    placeDebugPanel();
    // Repeats every second but invalidates itself on its first firing, so it restores the colour
    // once; a new copy replaces the timer.
    copyRestore_ = platform::dispatch::MainQueue::main().scheduleRepeating(1.0, [this] {
        if (Label* label = debugLabel()) label->color = copyRestoreColor_;
        copyRestore_.invalidate();
    });
}

void ZeltoScreenSaverView::debugActiveChanged() {
    // The panel shows only while debug is active; with no overlays, nothing happens.
    if (Label* panel = debugLabel()) panel->hidden = !debugActive_;
}

} // namespace zelto
