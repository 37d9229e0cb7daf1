/*
 * Shows frames drawn into an offscreen render target, either in a native window through EGL or,
 * with no window, in a second render target that can be read back. setDrawableSize rebuilds the
 * drawn target, and also the shown one when there is no window, then tells the delegate. The
 * drawable's present calls back into the view: it runs the optional overlay, then blits the frame
 * into the window's back buffer and swaps, or blits it into the shown target. Window loss is
 * detected through reachable_ and latched in windowLost_, after which presenting and surface
 * destruction are skipped.
 */
#include "Gpu/WindowSurfaceView.hpp"

#include "Gpu/Device.hpp"
#include "GL.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>


namespace platform::gpu {

// Drawable whose present hands the frame to the view that owns it through drawable_.
class WindowSurfaceView::ShownDrawable : public Drawable {
public:
    ShownDrawable(std::shared_ptr<RenderTarget> target, WindowSurfaceView& view)
        : Drawable(std::move(target)), view_(view) {}
    void present() override { view_.present(); }

private:
    WindowSurfaceView& view_;
};

// EGL handles for the window surface, set only by makeForNativeWindow; a view without a window has
// no Native.
struct WindowSurfaceView::Native {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

namespace {

// The device's display and context, as they are once it is current.
std::pair<EGLDisplay, EGLContext> currentOf(const Device& device) {
    device.makeCurrent();
    return {eglGetCurrentDisplay(), eglGetCurrentContext()};
}

// Returns EGL configs that can draw desktop OpenGL into a window with at least 8 bits per colour
// channel. The first call counts them, the second fills the list, and the list is trimmed to what
// that call returned. Any failure in the first call gives an empty list.
std::vector<EGLConfig> windowConfigs(EGLDisplay display) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count <= 0) return {};
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(display, attributes, configs.data(), count, &count);
    configs.resize(static_cast<std::size_t>(std::max(count, 0)));
    return configs;
}

} // namespace

// Only stores the sizes; no drawable exists until setDrawableSize runs, which both factories call
// after construction.
WindowSurfaceView::WindowSurfaceView(std::shared_ptr<Device> device, int width, int height) : owner_(device) {
    setDevice(std::move(device));
    width_ = width;
    height_ = height;
}

WindowSurfaceView::~WindowSurfaceView() {
    // A lost window's surface stays with the driver until the process ends:
    // releasing it would send requests into the broken connection.
    if (native_ && native_->surface != EGL_NO_SURFACE && windowReachable()) {
        owner_->makeCurrent();
        eglDestroySurface(native_->display, native_->surface);
    }
}

// Distinct nonzero native visual IDs of the window-capable configs, in config order.
std::vector<long> WindowSurfaceView::windowVisuals(const Device& device) {
    auto [display, context] = currentOf(device);
    std::vector<long> visuals;
    for (EGLConfig config : windowConfigs(display)) {
        EGLint visual = 0;
        if (eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual) == EGL_TRUE && visual != 0 &&
            std::find(visuals.begin(), visuals.end(), visual) == visuals.end())
            visuals.push_back(visual);
    }
    return visuals;
}

std::shared_ptr<WindowSurfaceView> WindowSurfaceView::makeForNativeWindow(std::shared_ptr<Device> device,
                                                                          unsigned long window, long visualId,
                                                                          int width, int height) {
    if (!device || window == 0) return nullptr;
    auto [display, context] = currentOf(*device);
    if (display == EGL_NO_DISPLAY) return nullptr;
    EGLConfig chosen = nullptr;
    // The first config whose native visual matches visualId is used; with no match there is no
    // view.
    for (EGLConfig config : windowConfigs(display)) {
        EGLint visual = 0;
        if (eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual) == EGL_TRUE && visual == visualId) {
            chosen = config;
            break;
        }
    }
    if (chosen == nullptr) return nullptr;
    EGLSurface surface = eglCreateWindowSurface(display, chosen, static_cast<EGLNativeWindowType>(window), nullptr);
    if (surface == EGL_NO_SURFACE) return nullptr;
    // Built with a zero size and sized through setDrawableSize only after native_ is set, so that
    // no shown target is made.
    std::shared_ptr<WindowSurfaceView> view(new WindowSurfaceView(device, 0, 0));
    view->native_ = std::make_unique<Native>(Native{display, context, surface});
    // Frames follow the host's 1/60 s tick, not the display's refresh.
    if (eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) eglSwapInterval(display, 0);
    view->setDrawableSize(width, height);
    return view;
}

std::shared_ptr<WindowSurfaceView> WindowSurfaceView::makeOffscreen(std::shared_ptr<Device> device, int width,
                                                                    int height) {
    if (!device) return nullptr;
    // Without native_, this view keeps a shown target that present blits into and readShownPixels
    // reads.
    std::shared_ptr<WindowSurfaceView> view(new WindowSurfaceView(device, 0, 0));
    view->setDrawableSize(width, height);
    return view;
}

Size WindowSurfaceView::drawableSize() const {
    // Zero while there is no drawable, whether from a zero size or a failed target.
    return drawable_ ? Size{static_cast<double>(width_), static_cast<double>(height_)} : Size{};
}

Drawable* WindowSurfaceView::currentDrawable() { return device() ? drawable_.get() : nullptr; }

void WindowSurfaceView::setDrawableSize(int width, int height) {
    // Negative sizes clamp to zero, which leaves no drawable.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // Both targets are dropped before new ones are made, so a failed creation leaves none rather
    // than one of the old size.
    drawable_.reset();
    shown_.reset();
    if (width_ > 0 && height_ > 0) {
        if (auto target = RenderTarget::make(owner_, width_, height_))
            drawable_ = std::make_unique<ShownDrawable>(std::move(target), *this);
        if (!native_) shown_ = RenderTarget::make(owner_, width_, height_);
    }
    // The delegate hears the resulting size, which is 0 x 0 if the target could not be made.
    if (delegate() != nullptr) delegate()->drawableSizeWillChange(*this, drawableSize());
}

// Clears colour attachment 0 and depth to the view's clear values and presents, so a frame is
// shown even with nothing drawn.
void WindowSurfaceView::drawWithoutDelegate() {
    if (!drawable_) return;
    owner_->makeCurrent();
    const GLuint framebuffer = drawable_->target()->framebuffer();
    const GLfloat color[] = {static_cast<GLfloat>(clearColor.red), static_cast<GLfloat>(clearColor.green),
                             static_cast<GLfloat>(clearColor.blue), static_cast<GLfloat>(clearColor.alpha)};
    glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, color);
    const GLfloat depth = static_cast<GLfloat>(clearDepth);
    glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth);
    present();
}

bool WindowSurfaceView::windowReachable() {
    // Once reachable_ reports false, windowLost_ stays set; with no callback or no window, the
    // view counts as reachable.
    if (!windowLost_ && native_ && reachable_ && !reachable_()) {
        windowLost_ = true;
        // Off the window surface: drawing with it bound would ask the server
        // for the window's size at every frame.
        if (eglGetCurrentSurface(EGL_DRAW) == native_->surface)
            eglMakeCurrent(native_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, native_->context);
    }
    return !windowLost_;
}

void WindowSurfaceView::present() {
    if (!drawable_ || !windowReachable()) return;
    owner_->makeCurrent();
    const GLuint framebuffer = drawable_->target()->framebuffer();
    // The overlay draws into the frame's own framebuffer, across its full size, before the frame
    // is shown.
    if (overlay_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width_, height_);
        overlay_(width_, height_);
    }
    // The frame's passes leave their framebuffer bound; Mesa's software
    // window surfaces take a blit into the window only while the window's
    // own framebuffer is the bound one.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (native_) {
        if (eglMakeCurrent(native_->display, native_->surface, native_->surface, native_->context) != EGL_TRUE) return;
        // A context first made current without a surface starts with no draw
        // buffer for the window's framebuffer.
        glNamedFramebufferDrawBuffer(0, GL_BACK);
        // Starts from the frame size and takes the surface's current size. A window resized by its
        // host gets a scaled blit: linear when sizes differ, e.g. 640 x 480 into 1280 x 960, and
        // nearest when they match.
        EGLint w = width_, h = height_;
        eglQuerySurface(native_->display, native_->surface, EGL_WIDTH, &w);
        eglQuerySurface(native_->display, native_->surface, EGL_HEIGHT, &h);
        glBlitNamedFramebuffer(framebuffer, 0, 0, 0, width_, height_, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                               (w == width_ && h == height_) ? GL_NEAREST : GL_LINEAR);
        // Asked again just before the swap: the blit may have found the
        // connection broken, and a swap into a connection the driver knows
        // broken loops for seconds.
        if (!windowReachable()) return;
        eglSwapBuffers(native_->display, native_->surface);
    } else if (shown_) {
        glBlitNamedFramebuffer(framebuffer, shown_->framebuffer(), 0, 0, width_, height_, 0, 0, width_, height_,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Early returns above leave the count unchanged.
    ++shownFrames_;
}

std::vector<std::uint8_t> WindowSurfaceView::readShownPixels() const {
    // Empty until a frame has been presented into the shown target; a window view never has one.
    if (!shown_ || shownFrames_ == 0) return {};
    return shown_->readPixels();
}

} // namespace platform::gpu
