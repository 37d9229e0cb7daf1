#include "ZeltoViz/MetalRenderer.hpp"

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Gpu/Error.hpp"
#include "Log/Log.hpp"

#include <stb_image_write.h>

#include <glm/geometric.hpp>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zelto {

namespace {

// The shader sources in the order they are joined.
constexpr std::array<const char*, 11> shaderSourceNames = {
    "EarthShaders",      "MoonShaders",        "SunShaders",        "ModelShaders",
    "SatelliteShaders",  "OrbitTrackShaders",  "ExtrapolateShaders", "TileShaders",
    "StarFieldShaders",  "AtmosphereShaders",  "LensFlareShaders",
};

std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

} // namespace

std::shared_ptr<platform::gpu::Library> MetalRenderer::loadMetalLibrary(
    const std::shared_ptr<platform::gpu::Device>& device) {
    // There is no precompiled library on this platform: the sources present
    // among the resources, joined in their fixed order.
    const auto bundle = platform::Bundle::forModule("ZeltoViz");
    std::string joined;
    bool any = false;
    for (const char* name : shaderSourceNames) {
        auto path = bundle.url(name, "glsl");
        if (!path) continue;
        auto text = readText(*path);
        if (!text) continue;
        if (any) joined += "\n";
        joined += *text;
        any = true;
    }
    if (any) {
        try {
            return platform::gpu::Library::make(device, joined);
        } catch (const platform::gpu::Error&) {
        }
    }
    platform::log::system("MetalRenderer: unable to load Metal shaders from any source");
    return nullptr;
}

MetalRenderer::MetalRenderer(std::shared_ptr<platform::gpu::Device> device)
    : device_(std::move(device)), camera_(5.0f, -1.66f, 0.3f) {
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    startTime_ = lastInteractionTime;
}

MetalRenderer::~MetalRenderer() = default;

std::unique_ptr<MetalRenderer> MetalRenderer::make(std::shared_ptr<platform::gpu::Device> device) {
    platform::dispatch::requireMainThread("MetalRenderer");
    if (!device) return nullptr;
    std::unique_ptr<MetalRenderer> renderer(new MetalRenderer(device));
    renderer->commandQueue_ = platform::gpu::CommandQueue::make(device);
    if (!renderer->commandQueue_) {
        platform::log::system("MetalRenderer: failed to create command queue");
        return nullptr;
    }
    auto library = loadMetalLibrary(device);
    if (!library) {
        platform::log::system("MetalRenderer: failed to load Metal shaders");
        return nullptr;
    }
    const auto& lib = *library;
    try {
        renderer->satellitePipeline_ = std::make_unique<SatelliteInstancePipeline>(device, lib);
        renderer->orbitTrackPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "orbit_track_vertex", "orbit_track_fragment", true);
        renderer->islPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "orbit_track_vertex", "orbit_track_fragment", false);
        renderer->bordersPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "border_vertex", "border_fragment", false);
        renderer->gpsLinePipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "gps_line_vertex", "gps_line_fragment", true);
        try {
            renderer->locationMarkerPipeline_ = std::make_unique<LocationMarkerPipeline>(device, lib);
        } catch (const std::exception&) {
            // Optional stage: the frame goes on without it.
        }
        renderer->extrapolator_ = std::make_unique<SatelliteExtrapolator>(device, lib);
    } catch (const std::exception& error) {
        platform::log::system("MetalRenderer: pipeline creation failed: %s", error.what());
        return nullptr;
    }
    return renderer;
}

void MetalRenderer::updateSatellitePositions(std::vector<SatelliteInstance> instances) {
    platform::dispatch::requireMainThread("MetalRenderer");
    satelliteCloud_.setInstances(std::move(instances));
    satellitePipeline_->updateInstances(satelliteCloud_.instances);
}

void MetalRenderer::uploadSatelliteStates(std::span<const SatelliteState> states) {
    extrapolator_->uploadStates(states);
}

void MetalRenderer::updateEarthRotation(float gmst) {
    platform::dispatch::requireMainThread("MetalRenderer");
    earthNode_.rotationAngle = gmst;
}

void MetalRenderer::updateLightDirection(Float3 direction) {
    platform::dispatch::requireMainThread("MetalRenderer");
    const float length = glm::length(direction);
    // A zero vector has no direction: keep the last one.
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    uniforms_.lightDirection = direction / length;
}

void MetalRenderer::updateOrbitTracks(const std::vector<Polyline>& tracks) { orbitTrackPipeline_->updateTracks(tracks); }
void MetalRenderer::updateISLLinks(const std::vector<Polyline>& links) { islPipeline_->updateTracks(links); }
void MetalRenderer::updateCountryBorders(const std::vector<Polyline>& borders) {
    bordersPipeline_->updateTracks(borders);
}
void MetalRenderer::updateGPSLocationLines(const std::vector<Polyline>& lines) { gpsLinePipeline_->updateTracks(lines); }

void MetalRenderer::updateLocationMarker(std::optional<Float3> position) {
    if (locationMarkerPipeline_) locationMarkerPipeline_->updatePosition(position);
}

void MetalRenderer::clearAllBuffers() {
    platform::dispatch::requireMainThread("MetalRenderer");
    extrapolator_->uploadStates({});
    orbitTrackPipeline_->updateTracks({});
    bordersPipeline_->updateTracks({});
    if (locationMarkerPipeline_) locationMarkerPipeline_->updatePosition(std::nullopt);
}

glm::mat4 MetalRenderer::viewProjectionMatrix() const { return uniforms_.projectionMatrix * uniforms_.viewMatrix; }

void MetalRenderer::handleScrollWheel(float delta) {
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    camera_.zoom(delta);
}

void MetalRenderer::handleMouseMove(float normalizedX, float normalizedY, float, float) {
    mouseClipX = normalizedX;
    mouseClipY = normalizedY;
}

void MetalRenderer::handleMouseDrag(float deltaX, float deltaY) {
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    camera_.rotate(deltaX, deltaY);
}

void MetalRenderer::drawableSizeWillChange(platform::gpu::SurfaceView&, platform::gpu::Size) {
    // The aspect is taken from the drawable in every frame.
}

void MetalRenderer::draw(platform::gpu::SurfaceView& view) {
    platform::dispatch::requireMainThread("MetalRenderer");
    platform::gpu::Drawable* drawable = view.currentDrawable();
    auto pass = view.currentRenderPassDescriptor();
    const auto size = view.drawableSize();
    if (drawable == nullptr || !pass || !(size.width > 0) || !(size.height > 0) || !view.device()) return;

    if (onFrame) onFrame();

    lastAspect = static_cast<float>(size.width / size.height);
    uniforms_.viewMatrix = camera_.viewMatrix();
    uniforms_.projectionMatrix = camera_.projectionMatrix(lastAspect);
    uniforms_.modelMatrix = earthNode_.modelMatrix();
    uniforms_.time = static_cast<float>(Date::now().timeIntervalSinceReferenceDate - startTime_);
    const auto& config = SatelliteClassification::shared();
    uniforms_.borderDayColor = config.borderDayColor;
    uniforms_.borderNightColor = config.borderNightColor;

    auto commands = commandQueue_->makeCommandBuffer();
    if (!commands) return;

    if (extrapolator_->instanceCount() >= 1) {
        extrapolator_->encodeCompute(*commands, extrapolateDt);
        if (extrapolator_->outputBuffer()) {
            satellitePipeline_->setExternalBuffer(extrapolator_->outputBuffer(), extrapolator_->instanceCount());
        }
    }

    auto encoder = commands->makeRenderCommandEncoder(*pass);
    if (!encoder) return;
    satellitePipeline_->encode(*encoder, uniforms_);
    orbitTrackPipeline_->encode(*encoder, uniforms_);
    islPipeline_->encode(*encoder, uniforms_);
    bordersPipeline_->encode(*encoder, uniforms_);
    gpsLinePipeline_->encode(*encoder, uniforms_);
    if (locationMarkerPipeline_) locationMarkerPipeline_->encode(*encoder, uniforms_);
    encoder->endEncoding();

    std::optional<std::string> screenshot;
    std::swap(screenshot, screenshotPath);
    commands->present(*drawable);
    commands->commit();
    if (screenshot) captureScreenshot(*drawable->target(), *screenshot);
}

void MetalRenderer::captureScreenshot(const platform::gpu::RenderTarget& target, const std::string& path) {
    // Reading the pixels waits for the frame to finish.
    auto pixels = target.readPixels();
    if (pixels.empty()) return;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
    stbi_write_png(path.c_str(), target.width(), target.height(), 4, pixels.data(), target.width() * 4);
}

} // namespace zelto
