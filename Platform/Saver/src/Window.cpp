/*
 * Windows keep a size and a visibility. They pass size changes on to the surface views they track
 * and tell the shared occlusion center when their visibility changes. OcclusionCenter is a
 * main-thread list of observers; each observer is removed when its Registration is destroyed or
 * overwritten. OffscreenWindow draws into headless surfaces and reads back the newest surface's
 * pixels as RGBA.
 */
#include "Saver/Window.hpp"

#include "Dispatch/MainQueue.hpp"

#include <algorithm>
#include <cmath>

namespace platform::saver {

namespace {

// Clamps to at most 16384 and truncates: 800.7 gives 800, 20000 gives 16384, and NaN or -5 gives
// 0.
int pixels(double length) {
    return std::isfinite(length) && length > 0 ? static_cast<int>(std::min(length, 16384.0)) : 0;
}

} // namespace

Window::~Window() = default;

void Window::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    OcclusionCenter::shared().post(*this);
}

void Window::setSize(Size size) {
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    // Views that have been released are dropped before the rest are resized.
    std::erase_if(views_, [](const auto& view) { return view.expired(); });
    for (const auto& weak : views_)
        if (auto view = weak.lock()) view->setDrawableSize(pixels(size.width), pixels(size.height));
    if (resizeHandler_) resizeHandler_(size);
}

void Window::exposed() {
    if (exposeHandler_) exposeHandler_();
}

OcclusionCenter& OcclusionCenter::shared() {
    static OcclusionCenter center;
    return center;
}

OcclusionCenter::Registration::~Registration() {
    if (id_ != 0) OcclusionCenter::shared().remove(id_);
}

// The target first unregisters its own observer and then takes the other's id; the other's id
// becomes 0, so its destructor removes nothing.
OcclusionCenter::Registration& OcclusionCenter::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) OcclusionCenter::shared().remove(id_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

OcclusionCenter::Registration OcclusionCenter::addObserver(Observer observer) {
    dispatch::requireMainThread("OcclusionCenter");
    const auto id = nextId_++;
    observers_.push_back({id, std::make_shared<Observer>(std::move(observer))});
    return Registration(id);
}

void OcclusionCenter::remove(std::uint64_t id) {
    std::erase_if(observers_, [id](const Entry& e) { return e.id == id; });
}

void OcclusionCenter::post(Window& window) {
    dispatch::requireMainThread("OcclusionCenter");
    // Observers may come and go while they are told.
    std::vector<Entry> snapshot = observers_;
    for (const auto& entry : snapshot) {
        const bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                            [&](const Entry& e) { return e.id == entry.id; });
        if (stillThere) (*entry.observer)(window);
    }
}

std::shared_ptr<gpu::Device> OffscreenWindow::makeDevice() { return gpu::Device::makeHeadless(); }

std::shared_ptr<gpu::WindowSurfaceView> OffscreenWindow::makeSurfaceView(std::shared_ptr<gpu::Device> device) {
    auto view = gpu::WindowSurfaceView::makeOffscreen(std::move(device), pixels(size().width), pixels(size().height));
    if (!view) return nullptr;
    track(view);
    newest_ = view;
    return view;
}

std::vector<std::uint8_t> OffscreenWindow::readRGBA() const {
    auto view = newest_.lock();
    if (!view) return {};
    auto pixels = view->readShownPixels();
    // Swaps bytes 0 and 2 of each pixel and forces alpha to opaque: (10,20,30,0) becomes
    // (30,20,10,255). A trailing partial pixel is left as it is.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
    }
    return pixels;
}

std::uint64_t OffscreenWindow::shownFrameCount() const {
    auto view = newest_.lock();
    return view ? view->shownFrameCount() : 0;
}

} // namespace platform::saver
