#pragma once

#include "ZeltoViz/ArcballCamera.hpp"
#include "ZeltoViz/AtmospherePipeline.hpp"
#include "ZeltoViz/BorderLevels.hpp"
#include "ZeltoViz/EarthNode.hpp"
#include "ZeltoViz/EarthPipeline.hpp"
#include "ZeltoViz/LensFlarePipeline.hpp"
#include "ZeltoViz/ModelPipeline.hpp"
#include "ZeltoViz/MoonPipeline.hpp"
#include "ZeltoViz/OrbitTrackPipeline.hpp"
#include "ZeltoViz/SatelliteExtrapolator.hpp"
#include "ZeltoViz/SatelliteInstancePipeline.hpp"
#include "ZeltoViz/ShaderTypes.hpp"
#include "ZeltoViz/StarFieldPipeline.hpp"
#include "ZeltoViz/SunPipeline.hpp"
#include "ZeltoViz/TileCache.hpp"
#include "ZeltoViz/TileCover.hpp"
#include "ZeltoViz/TilePipeline.hpp"

#include "Gpu/CommandBuffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/SurfaceView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelto {

// The renderer's entry object: owns the pipelines, the extrapolation pass,
// the camera and the Earth's rotation; the host feeds it through the update
// operations and the surface view asks it to draw each frame. Main thread
// only.
class MetalRenderer : public platform::gpu::SurfaceViewDelegate {
public:
    using Polyline = OrbitTrackPipeline::Polyline;

    // Null (after a log line) when the command queue, the shader library or
    // a required pipeline cannot be made.
    static std::unique_ptr<MetalRenderer> make(std::shared_ptr<platform::gpu::Device> device);
    // The same with the imagery tile cache's settings (tile host, cache folder).
    static std::unique_ptr<MetalRenderer> make(std::shared_ptr<platform::gpu::Device> device,
                                               TileCache::Settings tileSettings);

    // The shader library from the renderer's resource sources, or null.
    static std::shared_ptr<platform::gpu::Library> loadMetalLibrary(const std::shared_ptr<platform::gpu::Device>& device);

    ~MetalRenderer() override;
    MetalRenderer(const MetalRenderer&) = delete;
    MetalRenderer& operator=(const MetalRenderer&) = delete;

    const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
    ArcballCamera& camera() { return camera_; }
    EarthNode& earthNode() { return earthNode_; }
    SatelliteCloud& satelliteCloud() { return satelliteCloud_; }
    SatelliteExtrapolator& extrapolator() { return *extrapolator_; }
    TileCache& tileCache() { return *tileCache_; }

    std::function<void()> onFrame;
    std::function<void()> onClickGlobe;
    float extrapolateDt = 0;           // seconds the extrapolation moves every satellite this frame
    double lastInteractionTime = 0;    // absolute seconds
    bool isTouching = false;
    bool tilesEnabled = false;
    float lastAspect = 1.5f;
    std::optional<std::string> screenshotPath;  // one-shot PNG of the next frame
    float mouseClipX = 0;
    float mouseClipY = 0;

    // Update API; each takes effect from the next draw.
    void updateSatellitePositions(std::vector<SatelliteInstance> instances);
    void uploadSatelliteStates(std::span<const SatelliteState> states);
    void updateEarthRotation(float gmst);
    void updateLightDirection(Float3 direction);
    void updateMoonPosition(Float3 position);
    // Nothing without a Sun stage.
    void updateSunPosition(Float3 position);
    // Places the spacecraft model and shows it; nothing without that stage.
    void updateJWSTPosition(Float3 position);
    void updateOrbitTracks(const std::vector<Polyline>& tracks);
    void updateISLLinks(const std::vector<Polyline>& links);
    // Keeps the outline at a few levels of detail; each frame draws the
    // coarsest that looks the same from the camera.
    void updateCountryBorders(const std::vector<Polyline>& borders);
    // The same with the levels already made (off the main thread).
    void updateCountryBorderLevels(BorderLevels levels);
    void updateGPSLocationLines(const std::vector<Polyline>& lines);
    void updateLocationMarker(std::optional<Float3> position);
    void updateFootprint(Float3 satPosition, float active);
    // Empties the extrapolator, the orbit tracks, the borders and the tile
    // list and hides the marker; links, navigation lines, the footprint and
    // the last satellite instances stay.
    void clearAllBuffers();
    // Hands an empty list to the tile stage.
    void clearTiles();
    // The visible imagery tiles for this aspect; with tiles off, an empty list.
    void updateTiles(float aspect);
    // Tile draws prepared in the tile stage, and tile textures held in memory.
    int tileDrawCount() const { return static_cast<int>(tilePipeline_->drawCount()); }
    int tileCacheCount() const { return tileCache_->cacheCount(); }
    int tileDebugFrameCount() const { return tileDebugFrameCount_; }

    // The stored projection times the stored view matrix (last frame's).
    glm::mat4 viewProjectionMatrix() const;
    const FrameUniforms& uniforms() const { return uniforms_; }

    void handleScrollWheel(float delta);
    void handleMouseMove(float normalizedX, float normalizedY, float screenX, float screenY);
    void handleMouseDrag(float deltaX, float deltaY);

    // Surface view delegate.
    void drawableSizeWillChange(platform::gpu::SurfaceView& view, platform::gpu::Size size) override;
    void draw(platform::gpu::SurfaceView& view) override;

    SatelliteInstancePipeline& satellitePipeline() { return *satellitePipeline_; }
    OrbitTrackPipeline& orbitTrackPipeline() { return *orbitTrackPipeline_; }
    OrbitTrackPipeline& islPipeline() { return *islPipeline_; }
    OrbitTrackPipeline& bordersPipeline() { return *bordersPipeline_; }
    // The level of detail of the borders in the border stage (0: full); none
    // before a frame has chosen one.
    std::optional<std::size_t> borderLevel() const { return borderLevel_; }
    // The mesh the last frame drew the Earth and its atmosphere with.
    MeshDetail globeDetail() const { return globeDetail_; }
    OrbitTrackPipeline& gpsLinePipeline() { return *gpsLinePipeline_; }
    LocationMarkerPipeline* locationMarkerPipeline() { return locationMarkerPipeline_.get(); }
    StarFieldPipeline* starFieldPipeline() { return starFieldPipeline_.get(); }
    EarthPipeline& earthPipeline() { return *earthPipeline_; }
    AtmospherePipeline* atmospherePipeline() { return atmospherePipeline_.get(); }
    MoonPipeline& moonPipeline() { return *moonPipeline_; }
    SunPipeline* sunPipeline() { return sunPipeline_.get(); }
    ModelPipeline* jwstPipeline() { return jwstPipeline_.get(); }
    LensFlarePipeline* lensFlarePipeline() { return lensFlarePipeline_.get(); }
    TilePipeline& tilePipeline() { return *tilePipeline_; }

    // Writes a PNG of BGRA pixels (rows top to bottom) through a temporary
    // file renamed into place; alpha is written as 255, since a still is an
    // opaque picture. False when the file cannot be written.
    static bool writePNG(const std::string& path, std::vector<std::uint8_t> bgra, int width, int height);

private:
    explicit MetalRenderer(std::shared_ptr<platform::gpu::Device> device);
    // Queues the read of the drawable and finishes it on a later drain of the
    // main queue, once the GPU is done.
    void captureScreenshot(const platform::gpu::RenderTarget& target, const std::string& path);
    void encodeSunAndFlare(platform::gpu::RenderCommandEncoder& encoder, platform::gpu::SurfaceView& view);
    // Hands the border stage the level this frame's camera needs, when it changed.
    void chooseBorderLevel(double viewportHeight);
    // The pieces' draws with their images from the tile cache, which marks
    // them used.
    std::vector<TilePipeline::VisibleTile> tileDraws(const std::vector<TilePiece>& pieces);

    std::shared_ptr<platform::gpu::Device> device_;
    ArcballCamera camera_;
    EarthNode earthNode_;
    SatelliteCloud satelliteCloud_;
    std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
    std::unique_ptr<StarFieldPipeline> starFieldPipeline_;
    std::unique_ptr<EarthPipeline> earthPipeline_;
    std::unique_ptr<AtmospherePipeline> atmospherePipeline_;
    std::unique_ptr<MoonPipeline> moonPipeline_;
    std::unique_ptr<SunPipeline> sunPipeline_;
    std::unique_ptr<ModelPipeline> jwstPipeline_;
    std::unique_ptr<SatelliteInstancePipeline> satellitePipeline_;
    std::unique_ptr<OrbitTrackPipeline> orbitTrackPipeline_;
    std::unique_ptr<OrbitTrackPipeline> islPipeline_;
    std::unique_ptr<OrbitTrackPipeline> bordersPipeline_;
    BorderLevels borderLevels_;
    std::optional<std::size_t> borderLevel_;  // none: no level on the GPU yet
    MeshDetail globeDetail_ = MeshDetail::full;
    bool globeDetailChosen_ = false;
    std::unique_ptr<LensFlarePipeline> lensFlarePipeline_;
    std::unique_ptr<OrbitTrackPipeline> gpsLinePipeline_;
    std::unique_ptr<LocationMarkerPipeline> locationMarkerPipeline_;
    std::unique_ptr<SatelliteExtrapolator> extrapolator_;
    std::unique_ptr<TilePipeline> tilePipeline_;
    std::unique_ptr<TileCache> tileCache_;
    FrameUniforms uniforms_;
    double startTime_ = 0;
    int tileDebugFrameCount_ = 0;
    // Screenshots in flight hold this weakly: a released renderer skips them.
    std::shared_ptr<MetalRenderer*> self_;
};

} // namespace zelto
