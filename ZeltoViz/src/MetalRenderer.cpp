/*
 * Owns the command queue, the shader library and every render stage. It takes scene updates on the
 * main thread and encodes one frame per draw call. make compiles the library from bundled shader
 * sources, then builds the pipelines. Optional stages become null when their constructor throws,
 * while a failure in any other stage aborts creation. Each draw recomputes the uniforms, chooses
 * the border level and globe detail, runs the satellite extrapolation pass and encodes the stages
 * in a fixed order. It may then queue a screenshot readback before it presents and commits.
 */
#include "ZeltoViz/MetalRenderer.hpp"
#include "ZeltoViz/ScreenScale.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TileCoordinate.hpp"

#include "ShaderPrelude.hpp"
#include "SphereMesh.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/MainQueue.hpp"
#include "Gpu/Error.hpp"
#include "Gpu/PixelReadback.hpp"
#include "Log/Log.hpp"
#include "Saver/Host.hpp"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <array>
#include <cstdio>


namespace zelto {

namespace {

// The shader sources in the order they are joined.
constexpr std::array<const char*, 11> shaderSourceNames = {
    "EarthShaders",      "MoonShaders",        "SunShaders",        "ModelShaders",
    "SatelliteShaders",  "OrbitTrackShaders",  "ExtrapolateShaders", "TileShaders",
    "StarFieldShaders",  "AtmosphereShaders",  "LensFlareShaders",
};

// A stage the frame can do without: absent when it cannot be made.
template <typename Pipeline, typename... Args>
std::unique_ptr<Pipeline> makeOptional(Args&&... args) {
    // Only exceptions derived from std::exception are turned into a missing stage. Others still
    // propagate.
    try {
        return std::make_unique<Pipeline>(std::forward<Args>(args)...);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::shared_ptr<platform::gpu::Library> MetalRenderer::loadMetalLibrary(
    const std::shared_ptr<platform::gpu::Device>& device) {
    // There is no precompiled library on this platform: the sources present
    // among the resources, joined in their fixed order after the prelude
    // they share.
    const auto bundle = platform::Bundle::forModule("ZeltoViz");
    // Missing or unreadable sources are skipped. The rest are separated by newlines, so each one
    // begins on a new line after the prelude or the previous source.
    std::string joined(detail::shaderPrelude);
    bool any = false;
    for (const char* name : shaderSourceNames) {
        auto path = bundle.url(name, "glsl");
        if (!path) continue;
        auto text = platform::readFile(*path);
        if (!text) continue;
        if (any) joined += "\n";
        joined += *text;
        any = true;
    }
    // Nothing is compiled when no source was found. A compile error falls through to the same log
    // message and null result.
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
    : device_(std::move(device)), camera_(5.0f, -1.66f, 0.3f), self_(std::make_shared<MetalRenderer*>(this)) {
    // uniforms_.time counts seconds from this same instant.
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    startTime_ = lastInteractionTime;
}

MetalRenderer::~MetalRenderer() = default;

std::unique_ptr<MetalRenderer> MetalRenderer::make(std::shared_ptr<platform::gpu::Device> device) {
    return make(std::move(device), TileCache::Settings{});
}

std::unique_ptr<MetalRenderer> MetalRenderer::make(std::shared_ptr<platform::gpu::Device> device,
                                                   TileCache::Settings tileSettings) {
    // A null device, a missing command queue or a missing shader library each yields null after
    // logging. Only the device case is not logged.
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
    auto& r = *renderer;
    try {
        // A throw from any stage built with make_unique reaches the catch below, and the partly
        // built renderer is dropped.
        r.starFieldPipeline_ = makeOptional<StarFieldPipeline>(device, lib);
        r.earthPipeline_ = std::make_unique<EarthPipeline>(device, lib);
        r.atmospherePipeline_ = makeOptional<AtmospherePipeline>(device, lib);
        r.moonPipeline_ = std::make_unique<MoonPipeline>(device, lib);
        r.sunPipeline_ = makeOptional<SunPipeline>(device, lib);
        r.jwstPipeline_ = makeOptional<ModelPipeline>(device, lib);
        r.satellitePipeline_ = std::make_unique<SatelliteInstancePipeline>(device, lib);
        r.orbitTrackPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "orbit_track_vertex", "orbit_track_fragment", true);
        r.islPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "orbit_track_vertex", "orbit_track_fragment", false);
        r.bordersPipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "border_vertex", "border_fragment", false);
        r.lensFlarePipeline_ = makeOptional<LensFlarePipeline>(device, lib);
        r.gpsLinePipeline_ =
            std::make_unique<OrbitTrackPipeline>(device, lib, "gps_line_vertex", "gps_line_fragment", true);
        r.locationMarkerPipeline_ = makeOptional<LocationMarkerPipeline>(device, lib);
        r.extrapolator_ = std::make_unique<SatelliteExtrapolator>(device, lib);
        r.tilePipeline_ = std::make_unique<TilePipeline>(device, lib);
    } catch (const std::exception& error) {
        platform::log::system("MetalRenderer: pipeline creation failed: %s", error.what());
        return nullptr;
    }
    // The tile cache is built outside the try, so an exception from it reaches the caller.
    r.tileCache_ = std::make_unique<TileCache>(device, std::move(tileSettings));
    return renderer;
}

void MetalRenderer::updateSatellitePositions(std::vector<SatelliteInstance> instances) {
    platform::dispatch::requireMainThread("MetalRenderer");
    satelliteCloud_.setInstances(std::move(instances));
    // The pipeline receives the instances as the cloud stores them after setInstances.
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

void MetalRenderer::updateMoonPosition(Float3 position) {
    platform::dispatch::requireMainThread("MetalRenderer");
    moonPipeline_->position = position;
}

void MetalRenderer::updateSunPosition(Float3 position) {
    platform::dispatch::requireMainThread("MetalRenderer");
    // Without a Sun stage the position is dropped. encodeSunAndFlare then draws neither the Sun
    // nor the flare.
    if (sunPipeline_) sunPipeline_->position = position;
}

void MetalRenderer::updateJWSTPosition(Float3 position) {
    platform::dispatch::requireMainThread("MetalRenderer");
    if (!jwstPipeline_) return;
    jwstPipeline_->position = position;
    // Nothing here hides the model again once a position has arrived.
    jwstPipeline_->isVisible = true;
}

void MetalRenderer::updateOrbitTracks(const std::vector<Polyline>& tracks) { orbitTrackPipeline_->updateTracks(tracks); }
void MetalRenderer::updateISLLinks(const std::vector<Polyline>& links) { islPipeline_->updateTracks(links); }
void MetalRenderer::updateCountryBorders(const std::vector<Polyline>& borders) {
    platform::dispatch::requireMainThread("MetalRenderer");
    // All simplified levels are rebuilt from the full outlines on each call.
    updateCountryBorderLevels(BorderLevels(borders));
}

void MetalRenderer::updateCountryBorderLevels(BorderLevels levels) {
    platform::dispatch::requireMainThread("MetalRenderer");
    borderLevels_ = std::move(levels);
    // Nothing goes to the GPU here: the next frame uploads the one level its
    // camera needs.
    borderLevel_.reset();
    // Cleared at once, because chooseBorderLevel does nothing while there are no levels, so no
    // frame would clear the old lines.
    if (borderLevels_.empty()) bordersPipeline_->updateTracks({});
}

void MetalRenderer::updateGPSLocationLines(const std::vector<Polyline>& lines) { gpsLinePipeline_->updateTracks(lines); }

void MetalRenderer::updateLocationMarker(std::optional<Float3> position) {
    if (locationMarkerPipeline_) locationMarkerPipeline_->updatePosition(position);
}

void MetalRenderer::updateFootprint(Float3 satPosition, float active) {
    platform::dispatch::requireMainThread("MetalRenderer");
    earthPipeline_->updateFootprint(satPosition, active);
}

void MetalRenderer::clearAllBuffers() {
    platform::dispatch::requireMainThread("MetalRenderer");
    extrapolator_->uploadStates({});
    orbitTrackPipeline_->updateTracks({});
    // Clears satellite states, orbit tracks, borders, tiles and the location marker.
    // Inter-satellite links, GPS lines and the instance list are not touched here.
    updateCountryBorderLevels(BorderLevels());
    clearTiles();
    if (locationMarkerPipeline_) locationMarkerPipeline_->updatePosition(std::nullopt);
}

void MetalRenderer::clearTiles() {
    platform::dispatch::requireMainThread("MetalRenderer");
    tilePipeline_->updateVisibleTiles({});
}

void MetalRenderer::updateTiles(float aspect) {
    platform::dispatch::requireMainThread("MetalRenderer");
    if (!tilesEnabled) {
        clearTiles();
        return;
    }
    // Visibility is computed in the Earth's own frame. Rotating eye and target back by the inverse
    // model matrix keeps tiles fixed to the ground as the Earth spins.
    const glm::mat4 inverse = glm::inverse(earthNode_.modelMatrix());
    const Float3 eye = Float3(inverse * glm::vec4(camera_.eyePosition(), 1.0f));
    const Float3 target = Float3(inverse * glm::vec4(camera_.lookTarget, 1.0f));
    const float d = glm::length(eye);
    const auto visible = TileCoordinate::visibleTiles(eye, target, d, 0.7853981f, aspect);
    ++tileDebugFrameCount_;
    // Logs on frames 1, 121, 241 and so on.
    if (tileDebugFrameCount_ % 120 == 1) {
        // The level listed, which near a pole is coarser than the distance's.
        const std::string zoom = visible.empty() ? "-" : std::to_string(visible.front().zoom);
        platform::log::out("[Tiles] d=%.2f zoom=%s visible=%zu cached=%d inflight=%d draws=%d",
                           static_cast<double>(camera_.distance), zoom.c_str(), visible.size(), tileCacheCount(),
                           tileCache_->inflightCount(), tileDrawCount());
        if (tileCache_->lastTextureError)
            platform::log::out("[Tiles] last error: %s", tileCache_->lastTextureError->c_str());
    }
    tileCache_->requestTiles(visible);
    std::vector<TilePiece> pieces;
    pieces.reserve(visible.size());
    for (const auto& tile : visible) coverTile(tile, tileCache_->heldTiles(), pieces);
    tilePipeline_->updateVisibleTiles(tileDraws(pieces));
}

std::vector<TilePipeline::VisibleTile> MetalRenderer::tileDraws(const std::vector<TilePiece>& pieces) {
    std::vector<TilePipeline::VisibleTile> draws;
    draws.reserve(pieces.size());
    // Textures are filled in the passes below, in an order that controls which images the cache
    // marks used last.
    for (const auto& piece : pieces) draws.emplace_back(piece.tile, nullptr, piece.image);
    // The stand-ins are marked used first and the listed tiles' own images
    // last: stand-ins are kept before tiles not drawn, but the level in view
    // is never pushed out for them.
    for (const bool standIns : {true, false})
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].standIn == standIns) draws[i].texture = tileCache_->texture(pieces[i].image);
    return draws;
}

glm::mat4 MetalRenderer::viewProjectionMatrix() const { return uniforms_.projectionMatrix * uniforms_.viewMatrix; }

void MetalRenderer::handleScrollWheel(float delta) {
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    camera_.zoom(delta);
}

// Only stores the pointer's clip-space position. Hovering does not count as interaction.
void MetalRenderer::handleMouseMove(float normalizedX, float normalizedY, float, float) {
    mouseClipX = normalizedX;
    mouseClipY = normalizedY;
}

void MetalRenderer::handleMouseDrag(float deltaX, float deltaY) {
    lastInteractionTime = Date::now().timeIntervalSinceReferenceDate;
    camera_.rotate(deltaX, deltaY);
}

// Nothing to do: the aspect is taken from the drawable in every frame.
void MetalRenderer::drawableSizeWillChange(platform::gpu::SurfaceView&, platform::gpu::Size) {
    // The aspect is taken from the drawable in every frame.
}

void MetalRenderer::draw(platform::gpu::SurfaceView& view) {
    platform::dispatch::requireMainThread("MetalRenderer");
    platform::gpu::Drawable* drawable = view.currentDrawable();
    auto pass = view.currentRenderPassDescriptor();
    const auto size = view.drawableSize();
    // Without a drawable, a pass, a positive size or a device, the frame is skipped before onFrame
    // runs.
    if (drawable == nullptr || !pass || !(size.width > 0) || !(size.height > 0) || !view.device()) return;

    // Runs before the uniforms are built, so updates it makes appear in this frame.
    if (onFrame) onFrame();

    // Width and height are divided before the cast, so the aspect keeps its fraction: 1920 by 1080
    // gives about 1.78.
    lastAspect = static_cast<float>(size.width / size.height);
    uniforms_.viewMatrix = camera_.viewMatrix();
    uniforms_.projectionMatrix = camera_.projectionMatrix(lastAspect);
    uniforms_.modelMatrix = earthNode_.modelMatrix();
    uniforms_.time = static_cast<float>(Date::now().timeIntervalSinceReferenceDate - startTime_);
    const auto& config = SatelliteClassification::shared();
    uniforms_.borderDayColor = config.borderDayColor;
    uniforms_.borderNightColor = config.borderNightColor;
    chooseBorderLevel(size.height);
    // The atmosphere's shell is the larger: its scale serves the Earth too.
    constexpr float shellRadius = 1.025f;
    // The previous detail is passed only after the first frame, so the first choice has nothing to
    // hold on to.
    globeDetail_ = detail::sphereDetailFor(maxPixelsPerUnit(camera_.eyePosition(), camera_.lookTarget,
                                                            uniforms_.projectionMatrix,
                                                            static_cast<float>(size.height), shellRadius),
                                           shellRadius, globeDetailChosen_ ? std::optional(globeDetail_) : std::nullopt);
    globeDetailChosen_ = true;

    auto commands = commandQueue_->makeCommandBuffer();
    if (!commands) return;

    // The compute pass is encoded into the same command buffer ahead of the render pass that draws
    // its output.
    if (extrapolator_->instanceCount() >= 1) {
        extrapolator_->encodeCompute(*commands, extrapolateDt);
        if (extrapolator_->outputBuffer()) {
            satellitePipeline_->setExternalBuffer(extrapolator_->outputBuffer(), extrapolator_->instanceCount());
        }
    }

    auto encoder = commands->makeRenderCommandEncoder(*pass);
    if (!encoder) return;
    // The Earth writes depth before the stages that test against it. The Sun and flare come last,
    // so the flare blends over everything.
    if (starFieldPipeline_) starFieldPipeline_->encode(*encoder, uniforms_);
    earthPipeline_->encode(*encoder, uniforms_, globeDetail_);
    if (atmospherePipeline_) atmospherePipeline_->encode(*encoder, uniforms_, globeDetail_);
    if (tilesEnabled) {
        tilePipeline_->encode(*encoder, uniforms_);
        // The tile stage's depth bias ends with it.
        encoder->setDepthBias(0, 0, 0);
    }
    moonPipeline_->encode(*encoder, uniforms_);
    if (jwstPipeline_) jwstPipeline_->encode(*encoder, uniforms_);
    satellitePipeline_->encode(*encoder, uniforms_);
    orbitTrackPipeline_->encode(*encoder, uniforms_);
    islPipeline_->encode(*encoder, uniforms_);
    bordersPipeline_->encode(*encoder, uniforms_);
    gpsLinePipeline_->encode(*encoder, uniforms_);
    if (locationMarkerPipeline_) locationMarkerPipeline_->encode(*encoder, uniforms_);
    encodeSunAndFlare(*encoder, view);
    encoder->endEncoding();

    std::optional<std::string> screenshot;
    // The swap takes the request and clears it, so each request captures exactly one frame.
    std::swap(screenshot, screenshotPath);
    // The still is the rendered scene alone: its copy is queued before
    // presenting lays the host's overlays over the drawable.
    if (screenshot) captureScreenshot(*drawable->target(), *screenshot);
    commands->present(*drawable);
    commands->commit();
}

void MetalRenderer::chooseBorderLevel(double viewportHeight) {
    // With no levels, the lines set by updateCountryBorderLevels stay as they are.
    if (borderLevels_.empty()) return;
    const std::size_t level = BorderLevels::levelFor(camera_.eyePosition(), camera_.lookTarget, uniforms_.projectionMatrix,
                                                     static_cast<float>(viewportHeight), borderLevel_);
    // Lines are uploaded only when the level changes. Resetting borderLevel_ on new data forces
    // the next upload.
    if (borderLevel_ == level) return;
    borderLevel_ = level;
    bordersPipeline_->updateTracks(borderLevels_.level(level));
}

void MetalRenderer::encodeSunAndFlare(platform::gpu::RenderCommandEncoder& encoder, platform::gpu::SurfaceView& view) {
    if (!sunPipeline_) return;
    sunPipeline_->encode(encoder, uniforms_);
    if (!lensFlarePipeline_) return;
    const auto placement = LensFlarePipeline::place(uniforms_.projectionMatrix, uniforms_.viewMatrix,
                                                    sunPipeline_->position, camera_.eyePosition());
    if (!placement) return;
    const auto size = view.drawableSize();
    encoder.setDepthStencilState(nullptr);  // the flare ignores depth
    LensFlareUniforms flare;
    // Device coordinates from -1 to 1 map onto 0 to 1, so (0.5, -0.2) becomes (0.75, 0.4).
    flare.sunScreenPos = placement->ndc * 0.5f + 0.5f;
    flare.sunVisible = placement->visibility;
    // The aspect is computed the same way as the frame's, so the flare keeps its shape on wide
    // drawables.
    flare.aspect = static_cast<float>(size.width / size.height);
    flare.time = uniforms_.time;
    lensFlarePipeline_->encode(encoder, flare);
}

void MetalRenderer::captureScreenshot(const platform::gpu::RenderTarget& target, const std::string& path) {
    std::shared_ptr<platform::gpu::PixelReadback> readback = platform::gpu::PixelReadback::start(device_, target);
    if (!readback) return;
    // Polled once a drain of the main queue until the GPU is done; the frame
    // itself never waits.
    struct Poll {
        std::weak_ptr<MetalRenderer*> renderer;
        std::shared_ptr<platform::gpu::PixelReadback> readback;
        std::string path;
        void operator()() const {
            // A readback that outlives its renderer is dropped without writing.
            if (renderer.expired()) return;
            if (!readback->isComplete()) {
                // Re-posts a copy of itself, so it checks once per drain of the main queue until
                // the GPU has finished.
                platform::dispatch::MainQueue::main().post(*this);
                return;
            }
            writePNG(path, readback->pixels(), readback->width(), readback->height());
        }
    };
    platform::dispatch::MainQueue::main().post(Poll{self_, std::move(readback), path});
}

bool MetalRenderer::writePNG(const std::string& path, std::vector<std::uint8_t> pixels, int width, int height) {
    // Expects 4 tightly packed bytes per pixel: 100 by 50 pixels need exactly 20000 bytes, or
    // nothing is written.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4) return false;
    // Exchanges bytes 0 and 2 of each pixel, turning blue-green-red-alpha into
    // red-green-blue-alpha.
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
    // Written whole, a link at the path replaced rather than followed.
    return platform::saver::host::writePNG(path, width, height, pixels);
}

} // namespace zelto
