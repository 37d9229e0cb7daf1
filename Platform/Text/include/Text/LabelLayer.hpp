#pragma once

#include "Text/Text.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace platform::gpu {
class Device;
}

namespace platform::text {

// A rectangle in view points, origin at the top left, y growing downwards.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// A blurred copy of the text drawn under it.
struct Shadow {
    Rgba color{1, 1, 1, 0.6f};
    float blurRadius = 8;
    double offsetX = 0, offsetY = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Where a label sits when it is placed against the view's edges rather than
// by its frame: its size is then its text's size, and the inset is the gap
// between the label's edge and the view's edge (ignored for centre).
struct Pin {
    enum class Horizontal { leading, centre, trailing } horizontal = Horizontal::leading;
    double horizontalInset = 0;
    enum class Vertical { top, centre, bottom } vertical = Vertical::top;
    double verticalInset = 0;

    friend bool operator==(const Pin&, const Pin&) = default;
};

// A non-editable text label drawn into the frame. With an empty text and a
// background it is a plain filled rectangle (swatches, boxes).
class Label {
public:
    std::string text;
    Font font;
    Rgba color;
    float opacity = 1;   // multiplies text, shadow and background
    bool hidden = false;
    Alignment alignment = Alignment::left; // of the lines within the frame
    std::optional<Rgba> background;
    float cornerRadius = 0; // of the background
    std::optional<Shadow> shadow;
    float scale = 1;        // uniform, about the label's centre
    Frame frame;
    // Centred horizontally and vertically in the view at its text's size;
    // overrides the frame and the pin.
    bool centredInView = false;
    // Placed against the view's edges at its text's size; overrides the frame.
    std::optional<Pin> pin;

    // The text's size in the label's font.
    TextSize fittingSize() const { return measureText(text, font); }
    // Keeps the origin and takes the text's size.
    void sizeToFit() {
        const TextSize size = fittingSize();
        frame.width = size.width;
        frame.height = size.height;
    }
    // The rectangle the label covers in a view of this size (points).
    Frame placedFrame(double viewWidth, double viewHeight) const;
};

// The labels of one view, drawn over a finished frame. Labels are kept in
// the order they were added and drawn in that order (later ones on top).
// Main thread only (GL context of the device).
class LabelLayer {
public:
    explicit LabelLayer(std::shared_ptr<platform::gpu::Device> device);
    ~LabelLayer();
    LabelLayer(const LabelLayer&) = delete;
    LabelLayer& operator=(const LabelLayer&) = delete;

    // The returned reference stays valid until the next add.
    Label& add(Label label);
    std::vector<Label>& labels() { return labels_; }
    const std::vector<Label>& labels() const { return labels_; }

    // View size in points; the drawable is this times the scale. Defaults to
    // the drawable size given to draw (scale 1).
    void setViewSize(double width, double height) { viewWidth_ = width; viewHeight_ = height; }

    // Composites every visible label over the bound GL framebuffer with alpha
    // blending: call after the scene, before presenting. A label's text is
    // rasterised again only when its text, font, colour, alignment, shadow or
    // the scale changed.
    void draw(int drawableWidth, int drawableHeight);

private:
    struct Cached;
    struct Gl;

    std::shared_ptr<platform::gpu::Device> device_;
    std::vector<Label> labels_;
    std::vector<std::unique_ptr<Cached>> cache_;
    std::unique_ptr<Gl> gl_;
    double viewWidth_ = 0, viewHeight_ = 0;
};

} // namespace platform::text
