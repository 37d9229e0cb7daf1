/*
 * Connects an X11 window to the renderer. It creates the drawing surface, turns pointer, wheel and
 * pinch events into PointerInput calls, and redraws from a run-loop timer whose rate follows the
 * power state. make must run on the main thread. It installs window and power handlers that
 * capture the raw view pointer, and the destructor stops the timer and clears those handlers and
 * the surface delegate. Losing focus pauses drawing, and regaining it reapplies the rate rule.
 */
#include "ZeltoViz/InteractiveView.hpp"

#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

namespace zelto {

int InteractiveView::framesPerSecond(platform::power::PowerState state) {
    // Either low-power mode or battery power halves the rate, from 60 to 30 frames per second.
    return state.lowPowerMode || state.onBattery ? 30 : 60;
}

InteractiveView::InteractiveView(platform::saver::X11Window& window, MetalRenderer& renderer,
                                 platform::saver::RunLoop& loop)
    : window_(window), renderer_(renderer), loop_(loop), input_(&renderer) {}

std::unique_ptr<InteractiveView> InteractiveView::make(platform::saver::X11Window& window, MetalRenderer& renderer,
                                                       platform::saver::RunLoop& loop) {
    return make(window, renderer, loop, Options{});
}

std::unique_ptr<InteractiveView> InteractiveView::make(platform::saver::X11Window& window, MetalRenderer& renderer,
                                                       platform::saver::RunLoop& loop, Options options) {
    platform::dispatch::requireMainThread("InteractiveView");
    std::unique_ptr<InteractiveView> view(new InteractiveView(window, renderer, loop));
    view->surface_ = window.makeSurfaceView(renderer.device());
    // Without a surface the view is discarded before any handler refers to it.
    if (!view->surface_) return nullptr;
    auto& surface = *view->surface_;
    surface.setDelegate(&renderer);
    const auto clear = SatelliteClassification::shared().mtlClearColor();
    surface.clearColor = {clear[0], clear[1], clear[2], clear[3]};
    // The input needs the view size to interpret pointer coordinates. It is refreshed again at
    // every pointer event.
    view->input_.setViewSize(window.size().width, window.size().height);

    InteractiveView* self = view.get();
    // The window, the monitor and the timer are all released with or after
    // the view's handlers: none of them can call into a view that is gone.
    window.onPointer = [self](const platform::saver::PointerEvent& event) { self->handlePointer(event); };
    window.onFocusChange = [self](bool focused) { self->setActive(focused); };
    // Power changes are delivered on the queue from options, or on the main queue when none is
    // given.
    auto& queue = options.queue ? *options.queue : platform::dispatch::MainQueue::main();
    view->power_ = std::make_unique<platform::power::PowerMonitor>(
        queue, options.power, [self](platform::power::PowerState state) { self->applyRateRule(state); });
    // Applied once at once, so the frame timer runs from creation instead of waiting for a power
    // change.
    view->applyRateRule(view->power_->state());
    return view;
}

InteractiveView::~InteractiveView() {
    frameTimer_.invalidate();
    window_.onPointer = nullptr;
    window_.onFocusChange = nullptr;
    if (surface_) surface_->setDelegate(nullptr);
}

void InteractiveView::applyRateRule(platform::power::PowerState state) {
    const int fps = framesPerSecond(state);
    // The timer is replaced only when the rate changes or it has stopped, so repeated callbacks
    // with the same state keep the running timer.
    if (fps == framesPerSecond_ && frameTimer_.isValid()) return;
    framesPerSecond_ = fps;
    frameTimer_ = loop_.addTimer(1.0 / fps, [this] {
        // A paused view keeps its timer but skips drawing.
        if (!paused_) surface_->draw();
    });
}

void InteractiveView::setActive(bool active) {
    paused_ = !active;
    // Deactivation only sets the flag. Activation also re-reads the power state, so a rate change
    // missed while paused takes effect.
    if (active) applyRateRule(power_->state());
}

void InteractiveView::handlePointer(const platform::saver::PointerEvent& event) {
    using Kind = platform::saver::PointerEvent::Kind;
    using Button = PointerInput::Button;
    // Read at every event, since the window may have been resized since the last one.
    input_.setViewSize(window_.size().width, window_.size().height);
    switch (event.kind) {
    case Kind::motion:
        input_.pointerMoved(event.x, event.y);
        break;
    case Kind::press:
        switch (event.button) {
        case 1: input_.buttonPressed(Button::left, event.x, event.y); break;
        case 3: input_.buttonPressed(Button::right, event.x, event.y); break;
        // Wheel steps come as buttons: 4 away from the user, 5 towards.
        case 4: input_.scrolled(1.0f); break;
        case 5: input_.scrolled(-1.0f); break;
        default: input_.buttonPressed(Button::other, event.x, event.y); break;
        }
        break;
    case Kind::release:
        // Only the left and right buttons are released explicitly. Other buttons, including wheel
        // steps, need no release.
        if (event.button == 1) input_.buttonReleased(Button::left);
        if (event.button == 3) input_.buttonReleased(Button::right);
        break;
    case Kind::pinchBegin:
        pinchScale_ = 1.0;
        break;
    case Kind::pinchUpdate:
        // The platform's pinch scale is cumulative from 1.0, so only the change since the last
        // update is passed on. A pinch of 1.0 to 1.15 to 1.3 gives 0.15 twice.
        input_.magnified(static_cast<float>(event.scale - pinchScale_));
        pinchScale_ = event.scale;
        break;
    case Kind::pinchEnd:
        pinchScale_ = 1.0;
        break;
    }
}

} // namespace zelto
