/*
 * Draws a LabelLayer's labels over the current GL framebuffer. Each label's placed frame is mapped
 * from view points to drawable pixels, its background is filled as a rounded rectangle in the
 * fragment shader, and its text, with an optional blurred shadow, is rasterised on the CPU into a
 * premultiplied bitmap and uploaded to a texture. Cached entries, one per label index, record what
 * each texture was built from so unchanged labels are not rasterised again. One program, built on
 * the first draw, serves both fills and text, chosen by the solid uniform.
 */
#include "Text/LabelLayer.hpp"

#include "Gpu/Device.hpp"

#ifndef GL_GLEXT_PROTOTYPES
// Makes glcorearb.h declare the GL entry points as prototypes so they are called directly.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>

namespace platform::text {

namespace {

// No vertex buffer: gl_VertexID 0 to 3 gives corners (0,0), (1,0), (0,1), (1,1), which a
// four-vertex triangle strip turns into the rectangle between rect's corners.
constexpr const char* kVertex = R"(#version 450 core
uniform vec4 rect; // left, top, right, bottom in clip space
out vec2 uv;       // 0..1, v = 0 at the top
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = corner;
    gl_Position = vec4(mix(rect.x, rect.z, corner.x), mix(rect.y, rect.w, corner.y), 0.0, 1.0);
}
)";

// Text is a premultiplied texture; a fill is a rounded rectangle.
constexpr const char* kFragment = R"(#version 450 core
in vec2 uv;
uniform int solid;
uniform vec4 fill;      // premultiplied
uniform float opacity;
uniform vec2 sizePx;
uniform float radius;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 outColor;
void main() {
    if (solid == 0) {
        outColor = texture(image, uv) * opacity;
        return;
    }
    float coverage = 1.0;
    if (radius > 0.0) {
        vec2 p = uv * sizePx;
        vec2 q = abs(p - 0.5 * sizePx) - (0.5 * sizePx - vec2(radius));
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        coverage = clamp(0.5 - d, 0.0, 1.0);
    }
    outColor = fill * (opacity * coverage);
}
)";

// Returns 0 on a failed compile after deleting the shader; the compile log is not read.
GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// NaN and infinities become 0, so a non-finite opacity hides the label and a non-finite colour
// component goes dark.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Separable box blur of an alpha plane; three passes approach a Gaussian.
void boxBlur(std::vector<float>& plane, int width, int height, int radius) {
    // A radius of 0 leaves the plane unchanged.
    if (radius <= 0) return;
    // Each pass reads plane and writes tmp, then swaps, so no pass reads values it wrote itself.
    std::vector<float> tmp(plane.size());
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int line = 0; line < lines; ++line) {
            auto at = [&](int i) -> float& {
                return horizontal ? plane[static_cast<std::size_t>(line) * width + i]
                                  : plane[static_cast<std::size_t>(i) * width + line];
            };
            float sum = 0;
            // The window starts centred on index 0 with out-of-range samples counted as zero, so
            // the blur fades toward transparent at the edges.
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(i) : 0.0f;
            for (int i = 0; i < length; ++i) {
                const std::size_t out = horizontal ? static_cast<std::size_t>(line) * width + i
                                                   : static_cast<std::size_t>(i) * width + line;
                // Divides by the full window width 2r+1 even at the edges, e.g. 5 for r = 2.
                tmp[out] = sum / static_cast<float>(2 * radius + 1);
                // Slides the window one step by dropping the sample leaving on the left and adding
                // the one entering on the right, so each output costs constant time.
                const int leaving = i - radius, entering = i + radius + 1;
                if (leaving >= 0) sum -= at(leaving);
                if (entering < length) sum += at(entering);
            }
        }
        plane.swap(tmp);
    };
    // Each horizontal-then-vertical pair is one 2D box blur; three pairs are applied.
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

// The text with its shadow underneath, premultiplied, with `pad` pixels of
// room on every side for the blur.
Bitmap rasterise(const Label& label, float pixelScale, int& pad) {
    // The font is scaled so the bitmap is in drawable pixels, e.g. 13 points at pixel scale 2
    // renders at 26.
    Font font = label.font;
    font.size *= pixelScale;
    Bitmap text = renderText(label.text, font, label.color, label.alignment);
    pad = 0;
    // An empty text has width 0 and skips the shadow path.
    if (label.shadow && text.width > 0) {
        const Shadow& s = *label.shadow;
        // Blur and offsets are clamped to 256 points and non-finite values become 0, which bounds
        // the padded bitmap's size.
        const double blur = std::isfinite(s.blurRadius) ? std::clamp(s.blurRadius, 0.0f, 256.0f) : 0.0;
        const double ox = std::isfinite(s.offsetX) ? std::clamp(s.offsetX, -256.0, 256.0) : 0.0;
        const double oy = std::isfinite(s.offsetY) ? std::clamp(s.offsetY, -256.0, 256.0) : 0.0;
        const int dx = static_cast<int>(std::lround(ox * pixelScale));
        const int dy = static_cast<int>(std::lround(oy * pixelScale));
        const int blurPx = static_cast<int>(std::ceil(blur * pixelScale));
        // The padding holds the blur spread plus the larger offset; e.g. blur 4 and offset (2, 3)
        // at scale 2 give blurPx 8, dx 4, dy 6 and pad 14.
        pad = blurPx + std::max(std::abs(dx), std::abs(dy));
        const int w = text.width + 2 * pad, h = text.height + 2 * pad;
        std::vector<float> alpha(static_cast<std::size_t>(w) * h, 0.0f);
        for (int y = 0; y < text.height; ++y) {
            for (int x = 0; x < text.width; ++x) {
                // Only the text's alpha is copied, shifted by the offset; pad being at least |dx|
                // and |dy| keeps the index inside the plane.
                alpha[static_cast<std::size_t>(y + pad + dy) * w + (x + pad + dx)] =
                    text.rgba[(static_cast<std::size_t>(y) * text.width + x) * 4 + 3] / 255.0f;
            }
        }
        // Three box passes of radius r have a spread close to a Gaussian of
        // sigma = blur / 2, as a shadow's blur radius suggests.
        boxBlur(alpha, w, h, std::max(0, static_cast<int>(std::lround(blurPx / 3.0))));
        Bitmap out;
        out.width = w;
        out.height = h;
        out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
        const float sr = clamp01(s.color.r), sg = clamp01(s.color.g), sb = clamp01(s.color.b), sa = clamp01(s.color.a);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // Blurred alpha is capped at 1 and scaled by the shadow colour's alpha, and the
                // shadow colour is premultiplied by it.
                const float shadowA = std::min(1.0f, alpha[i]) * sa;
                float r = sr * shadowA, g = sg * shadowA, b = sb * shadowA, a = shadowA;
                const int tx = x - pad, ty = y - pad;
                // Inside the unshifted text, the text is composited over the shadow with
                // source-over, keeping the result premultiplied; e.g. text alpha 0.5 over shadow
                // alpha 0.4 gives 0.5 + 0.4 × 0.5 = 0.7.
                if (tx >= 0 && ty >= 0 && tx < text.width && ty < text.height) {
                    const std::uint8_t* t = &text.rgba[(static_cast<std::size_t>(ty) * text.width + tx) * 4];
                    const float ta = t[3] / 255.0f;
                    r = t[0] / 255.0f * ta + r * (1 - ta);
                    g = t[1] / 255.0f * ta + g * (1 - ta);
                    b = t[2] / 255.0f * ta + b * (1 - ta);
                    a = ta + a * (1 - ta);
                }
                out.rgba[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(r * 255));
                out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(g * 255));
                out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(b * 255));
                out.rgba[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
            }
        }
        return out;
    }
    // Without a shadow the text is premultiplied in place with rounding: 255 at alpha 128 becomes
    // (255 × 128 + 127) / 255 = 128.
    for (std::size_t i = 0; i + 3 < text.rgba.size(); i += 4) {
        const unsigned a = text.rgba[i + 3];
        for (int c = 0; c < 3; ++c) text.rgba[i + c] = static_cast<std::uint8_t>((text.rgba[i + c] * a + 127) / 255);
    }
    return text;
}

} // namespace

// The frame is returned as is unless centring or a pin applies; otherwise the size is the text's
// fitting size and only the origin is computed.
Frame Label::placedFrame(double viewWidth, double viewHeight) const {
    if (!centredInView && !pin) return frame;
    const TextSize size = fittingSize();
    Frame placed{0, 0, size.width, size.height};
    // centredInView is checked first, so it wins over a pin.
    if (centredInView) {
        placed.x = (viewWidth - size.width) / 2;
        placed.y = (viewHeight - size.height) / 2;
        return placed;
    }
    switch (pin->horizontal) {
    case Pin::Horizontal::leading: placed.x = pin->horizontalInset; break;
    case Pin::Horizontal::centre: placed.x = (viewWidth - size.width) / 2; break;
    // Puts the right edge inset from the view's right edge, e.g. view 400, text 100, inset 10
    // gives x = 290.
    case Pin::Horizontal::trailing: placed.x = viewWidth - pin->horizontalInset - size.width; break;
    }
    switch (pin->vertical) {
    case Pin::Vertical::top: placed.y = pin->verticalInset; break;
    case Pin::Vertical::centre: placed.y = (viewHeight - size.height) / 2; break;
    case Pin::Vertical::bottom: placed.y = viewHeight - pin->verticalInset - size.height; break;
    }
    return placed;
}

// Per-label texture state: the inputs the texture was rasterised from, its GL name, and the bitmap
// size including the shadow pad on each side.
struct LabelLayer::Cached {
    std::string text;
    Font font;
    Rgba color;
    Alignment alignment = Alignment::left;
    std::optional<Shadow> shadow;
    float pixelScale = 0;
    bool valid = false;

    GLuint texture = 0;
    int width = 0, height = 0, pad = 0;

    // Compares exactly the inputs rasterise depends on; opacity, scale, frame and background are
    // applied at draw time and never force a rebuild.
    bool matches(const Label& l, float scale) const {
        return valid && text == l.text && font == l.font && color == l.color && alignment == l.alignment &&
               shadow == l.shadow && pixelScale == scale;
    }
};

// Built once on the first draw; program stays 0 if compiling or linking failed, and draw then
// returns early on every later call.
struct LabelLayer::Gl {
    GLuint program = 0;
    GLint rect = -1, solid = -1, fill = -1, opacity = -1, sizePx = -1, radius = -1;
};

// No GL work here; the program is built in draw, after the device's context is made current.
LabelLayer::LabelLayer(std::shared_ptr<platform::gpu::Device> device) : device_(std::move(device)) {}

// The device's context is made current first because the textures and program belong to it.
LabelLayer::~LabelLayer() {
    if (!device_) return;
    device_->makeCurrent();
    for (auto& c : cache_) {
        if (c && c->texture != 0) glDeleteTextures(1, &c->texture);
    }
    if (gl_ && gl_->program != 0) glDeleteProgram(gl_->program);
}

// Pushing may reallocate labels_, which is why references from earlier adds stop being valid.
Label& LabelLayer::add(Label label) {
    labels_.push_back(std::move(label));
    return labels_.back();
}

void LabelLayer::draw(int drawableWidth, int drawableHeight) {
    if (!device_ || drawableWidth <= 0 || drawableHeight <= 0) return;
    device_->makeCurrent();
    // A failed build is not retried, because gl_ is set before compiling.
    if (!gl_) {
        gl_ = std::make_unique<Gl>();
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
        if (vs != 0 && fs != 0) {
            const GLuint program = glCreateProgram();
            glAttachShader(program, vs);
            glAttachShader(program, fs);
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (ok != 0) {
                gl_->program = program;
            } else {
                glDeleteProgram(program);
            }
        }
        // Shaders can be deleted once linked; the program keeps what it needs.
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        const GLuint p = gl_->program;
        gl_->rect = glGetUniformLocation(p, "rect");
        gl_->solid = glGetUniformLocation(p, "solid");
        gl_->fill = glGetUniformLocation(p, "fill");
        gl_->opacity = glGetUniformLocation(p, "opacity");
        gl_->sizePx = glGetUniformLocation(p, "sizePx");
        gl_->radius = glGetUniformLocation(p, "radius");
    }
    if (gl_->program == 0) return;

    // Labels that went away take their textures with them.
    while (cache_.size() > labels_.size()) {
        // Cache entries follow labels by index, so trimming from the back frees the textures of
        // removed trailing labels; after a reorder, matches fails for moved labels and they are
        // rasterised again.
        if (cache_.back() && cache_.back()->texture != 0) glDeleteTextures(1, &cache_.back()->texture);
        cache_.pop_back();
    }
    while (cache_.size() < labels_.size()) cache_.push_back(std::make_unique<Cached>());

    // Without a view size the view is the drawable itself, so sx = sy = 1.
    const double viewW = viewWidth_ > 0 ? viewWidth_ : drawableWidth;
    const double viewH = viewHeight_ > 0 ? viewHeight_ : drawableHeight;
    const double sx = drawableWidth / viewW, sy = drawableHeight / viewH;
    // The larger axis scale is used for rasterising, e.g. an 800 × 600 view in a 1600 × 1200
    // drawable gives 2.
    const float pixelScale = static_cast<float>(std::max(sx, sy));

    // The scene's state, put back afterwards.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    cull = glIsEnabled(GL_CULL_FACE), scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint depthMask = GL_TRUE;
    glGetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);

    glViewport(0, 0, drawableWidth, drawableHeight);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    // The texture and fill are both premultiplied, so the source is added at weight one over the
    // destination scaled by one minus source alpha.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glUseProgram(gl_->program);
    // The vertex shader reads no attributes, but the core profile still needs a vertex array bound
    // to draw.
    glBindVertexArray(device_->emptyVertexArray());
    // Unbinding any sampler on unit 0 lets the texture's own linear, clamp-to-edge parameters
    // apply.
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE0);

    // Pixel rectangle (left, top, width, height; y down) to clip space.
    auto setRect = [&](double left, double top, double width, double height) {
        // Maps pixels to clip space with y flipped: drawable width 800, left 200 and width 400
        // give l = -0.5 and r = 0.5; top 0 gives t = 1.
        const double l = left / drawableWidth * 2 - 1, r = (left + width) / drawableWidth * 2 - 1;
        const double t = 1 - top / drawableHeight * 2, b = 1 - (top + height) / drawableHeight * 2;
        // The vertex corner's y = 0 is the top.
        glUniform4f(gl_->rect, static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                    static_cast<float>(b));
    };

    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const Label& label = labels_[i];
        const float opacity = clamp01(label.opacity);
        if (label.hidden || opacity <= 0) continue;
        Frame f = label.placedFrame(viewW, viewH);
        // A non-finite view size or pin inset can make the frame non-finite, and such a label is
        // skipped.
        if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) || !std::isfinite(f.height)) continue;
        const double scale = std::isfinite(label.scale) && label.scale > 0 ? label.scale : 1.0;
        // Drawable pixels of the frame, scaled about its centre.
        const double cx = (f.x + f.width / 2) * sx, cy = (f.y + f.height / 2) * sy;
        // Scaling is about the centre: a 100-point frame at x 0 with sx 2 and scale 1.5 has centre
        // 100 and left 100 − 150 = −50.
        const double left = cx - f.width * sx * scale / 2, top = cy - f.height * sy * scale / 2;
        glUniform1f(gl_->opacity, opacity);

        if (label.background && f.width > 0 && f.height > 0) {
            const Rgba& bg = *label.background;
            const float a = clamp01(bg.a);
            glUniform1i(gl_->solid, 1);
            // Premultiplied to match the blend function set above.
            glUniform4f(gl_->fill, clamp01(bg.r) * a, clamp01(bg.g) * a, clamp01(bg.b) * a, a);
            glUniform2f(gl_->sizePx, static_cast<float>(f.width * sx * scale), static_cast<float>(f.height * sy * scale));
            // The shader's rounded-box distance turns this radius into an edge about one pixel
            // wide: coverage is 1 half a pixel inside and 0 half a pixel outside.
            glUniform1f(gl_->radius, static_cast<float>(std::max(0.0f, label.cornerRadius) * pixelScale * scale));
            setRect(left, top, f.width * sx * scale, f.height * sy * scale);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }

        // An empty text has already drawn its background above, if any.
        if (label.text.empty()) continue;
        Cached& c = *cache_[i];
        if (!c.matches(label, pixelScale)) {
            int pad = 0;
            const Bitmap bitmap = rasterise(label, pixelScale, pad);
            c.text = label.text;
            c.font = label.font;
            c.color = label.color;
            c.alignment = label.alignment;
            c.shadow = label.shadow;
            c.pixelScale = pixelScale;
            c.valid = true;
            c.pad = pad;
            // glTextureStorage2D gives immutable storage, so a texture of another size is deleted
            // and recreated, while one of the same size is refilled in place.
            if (c.texture != 0 && (c.width != bitmap.width || c.height != bitmap.height)) {
                glDeleteTextures(1, &c.texture);
                c.texture = 0;
            }
            c.width = bitmap.width;
            c.height = bitmap.height;
            // An empty bitmap leaves texture 0, and the check below then draws no text.
            if (bitmap.width > 0 && bitmap.height > 0) {
                if (c.texture == 0) {
                    glCreateTextures(GL_TEXTURE_2D, 1, &c.texture);
                    glTextureStorage2D(c.texture, 1, GL_RGBA8, bitmap.width, bitmap.height);
                    glTextureParameteri(c.texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                    glTextureParameteri(c.texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                    glTextureParameteri(c.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glTextureParameteri(c.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                }
                // The bitmap rows are tightly packed RGBA with no row padding.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glTextureSubImage2D(c.texture, 0, 0, 0, bitmap.width, bitmap.height, GL_RGBA, GL_UNSIGNED_BYTE,
                                    bitmap.rgba.data());
            }
        }
        if (c.texture == 0) continue;
        // The text sits at the top of the frame, aligned across its width.
        const double textW = (c.width - 2 * c.pad) * scale;
        const double frameW = f.width * sx * scale;
        double textLeft = left;
        if (label.alignment == Alignment::center) textLeft = left + (frameW - textW) / 2;
        if (label.alignment == Alignment::right) textLeft = left + frameW - textW;
        // The bitmap is drawn pad pixels up and left so the text, not the shadow margin, lands at
        // the computed spot.
        double x = textLeft - c.pad * scale, y = top - c.pad * scale;
        if (scale == 1.0) {
            // Whole pixels keep unscaled text sharp.
            x = std::round(x);
            y = std::round(y);
        }
        glUniform1i(gl_->solid, 0);
        glBindTexture(GL_TEXTURE_2D, c.texture);
        setRect(x, y, c.width * scale, c.height * scale);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(static_cast<GLuint>(previousProgram));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Each switch is set back only where draw changed it: blending was enabled above, while depth,
    // cull and scissor were disabled.
    if (!blend) glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glDepthMask(static_cast<GLboolean>(depthMask));
}

} // namespace platform::text
