#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::gpu {

class Device;

enum class PixelFormat {
    bgra8Unorm,   // stored as RGBA8, read back in BGRA byte order
    rgba8Unorm,
    r32Float,
    depth32Float,
};

struct TextureDescriptor {
    PixelFormat format = PixelFormat::rgba8Unorm;
    int width = 0;
    int height = 0;
    int mipmapLevels = 1;
};

// A rectangle of texels, in pixels from the texture's first row and column.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A 2D texture.
class Texture {
public:
    // Null when the size is not positive or the driver refuses it.
    static std::shared_ptr<Texture> make(const std::shared_ptr<Device>& device, const TextureDescriptor& descriptor);

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return descriptor_.width; }
    int height() const { return descriptor_.height; }
    PixelFormat format() const { return descriptor_.format; }
    int mipmapLevels() const { return descriptor_.mipmapLevels; }
    unsigned name() const { return name_; }

    // Replaces a whole mip level from tightly packed rows in the texture's
    // channel order; the first row is the one at texture coordinate v = 0.
    // The level must exist.
    void replace(int level, const void* pixels);
    // Replaces a region of a mip level from rows that start bytesPerRow
    // apart. The region must be non-empty and lie inside an existing level,
    // and the stride must be a whole number of pixels, at least the region's
    // width (anything else aborts: the caller sized the texture).
    void replace(Region region, int level, const void* pixels, std::size_t bytesPerRow);
    void generateMipmaps();

    // Level 0 in the same row order, four bytes a pixel (BGRA for bgra8Unorm).
    std::vector<std::uint8_t> readPixels() const;

private:
    Texture(std::shared_ptr<Device> device, unsigned name, TextureDescriptor descriptor)
        : device_(std::move(device)), name_(name), descriptor_(descriptor) {}

    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
    TextureDescriptor descriptor_;
};

enum class SamplerFilter { nearest, linear };
enum class SamplerMipFilter { notMipmapped, nearest, linear };
enum class SamplerAddressMode { clampToEdge, repeat, mirrorRepeat };

struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::nearest;
    SamplerFilter magFilter = SamplerFilter::nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::notMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
    int maxAnisotropy = 1;
};

class Sampler {
public:
    static std::shared_ptr<Sampler> make(const std::shared_ptr<Device>& device, const SamplerDescriptor& descriptor);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    unsigned name() const { return name_; }

private:
    Sampler(std::shared_ptr<Device> device, unsigned name) : device_(std::move(device)), name_(name) {}
    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
};

enum class CompareFunction { never, less, equal, lessEqual, greater, notEqual, greaterEqual, always };

struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::always;
    bool depthWriteEnabled = false;
};

// Depth test settings applied by a render encoder.
class DepthStencilState {
public:
    static std::shared_ptr<DepthStencilState> make(const std::shared_ptr<Device>& device,
                                                   const DepthStencilDescriptor& descriptor);
    const DepthStencilDescriptor& descriptor() const { return descriptor_; }

private:
    explicit DepthStencilState(DepthStencilDescriptor descriptor) : descriptor_(descriptor) {}
    DepthStencilDescriptor descriptor_;
};

// An offscreen framebuffer: a colour texture and a 32-bit float depth texture.
class RenderTarget {
public:
    static std::shared_ptr<RenderTarget> make(const std::shared_ptr<Device>& device, int width, int height,
                                              PixelFormat colorFormat = PixelFormat::bgra8Unorm);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int width() const { return color_->width(); }
    int height() const { return color_->height(); }
    const std::shared_ptr<Texture>& colorTexture() const { return color_; }
    const std::shared_ptr<Texture>& depthTexture() const { return depth_; }
    unsigned framebuffer() const { return framebuffer_; }
    // The picture, rows top to bottom, four bytes a pixel (BGRA for bgra8Unorm).
    std::vector<std::uint8_t> readPixels() const;

private:
    RenderTarget() = default;
    std::shared_ptr<Device> device_;
    std::shared_ptr<Texture> color_;
    std::shared_ptr<Texture> depth_;
    unsigned framebuffer_ = 0;
};

} // namespace platform::gpu
