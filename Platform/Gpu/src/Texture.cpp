/*
 * Wraps OpenGL texture, sampler, depth-stencil and render-target objects made through direct state
 * access, each making its device's context current before touching GL. Textures get immutable
 * storage sized by their descriptor. Uploads go through replace, which checks level, region and
 * row stride with preconditions before any GL call, and readPixels returns level 0 tightly packed.
 * A render target pairs a colour texture with a 32-bit float depth texture in one framebuffer, and
 * its readPixels flips the colour rows so row 0 is the top of the picture. Samplers map descriptor
 * filters and address modes onto GL sampler parameters.
 */
#include "Gpu/Texture.hpp"

#include "Gpu/Device.hpp"
#include "DebugOutput.hpp"
#include "GL.hpp"
#include "Log/Precondition.hpp"

#include <climits>
#include <cstring>

namespace platform::gpu {

namespace {

// Both 8-bit colour orders share the sized GL_RGBA8 storage format; the channel order only matters
// at upload and readback, where uploadFormat picks it.
GLenum internalFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::bgra8Unorm:
    case PixelFormat::rgba8Unorm: return GL_RGBA8;
    case PixelFormat::r32Float: return GL_R32F;
    case PixelFormat::depth32Float: return GL_DEPTH_COMPONENT32F;
    }
    return GL_RGBA8;
}

// Client-side layout and component type used for both uploads and readbacks; this is where
// bgra8Unorm and rgba8Unorm differ.
void uploadFormat(PixelFormat format, GLenum& layout, GLenum& type) {
    switch (format) {
    case PixelFormat::bgra8Unorm: layout = GL_BGRA; type = GL_UNSIGNED_BYTE; return;
    case PixelFormat::rgba8Unorm: layout = GL_RGBA; type = GL_UNSIGNED_BYTE; return;
    case PixelFormat::r32Float: layout = GL_RED; type = GL_FLOAT; return;
    case PixelFormat::depth32Float: layout = GL_DEPTH_COMPONENT; type = GL_FLOAT; return;
    }
}

// Each listed format takes four bytes per pixel: four 8-bit channels, one 32-bit float, or a
// 32-bit float depth.
std::size_t bytesPerPixel(PixelFormat format) { return 4; }

GLenum wrap(SamplerAddressMode mode) {
    switch (mode) {
    case SamplerAddressMode::clampToEdge: return GL_CLAMP_TO_EDGE;
    case SamplerAddressMode::repeat: return GL_REPEAT;
    case SamplerAddressMode::mirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

} // namespace

std::shared_ptr<Texture> Texture::make(const std::shared_ptr<Device>& device, const TextureDescriptor& descriptor) {
    // Zero or negative sizes and zero mip levels give nullptr before any GL call is made.
    if (!device || descriptor.width <= 0 || descriptor.height <= 0 || descriptor.mipmapLevels < 1) return nullptr;
    device->makeCurrent("Texture::make");
    debug::ExpectedErrors probe;
    // Drains errors left by earlier calls so that the check below reflects only the creation
    // calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, descriptor.mipmapLevels, internalFormat(descriptor.format), descriptor.width,
                       descriptor.height);
    // Keeps sampling within the allocated levels: a one-level texture gets a maximum level of 0.
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, descriptor.mipmapLevels - 1);
    // A failed creation yields no texture: the name, if one was made, is deleted and nullptr
    // returned.
    if (name == 0 || glGetError() != GL_NO_ERROR) {
        if (name != 0) glDeleteTextures(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Texture>(new Texture(device, name, descriptor));
}

Texture::~Texture() {
    device_->makeCurrent("Texture::~Texture");
    glDeleteTextures(1, &name_);
}

void Texture::replace(int level, const void* pixels) {
    platform::precondition(level >= 0 && level < descriptor_.mipmapLevels, "Texture::replace", "no such mip level");
    // Each level halves the size and never drops below 1: a width of 5 gives 2 at level 1 and 1 at
    // level 2.
    const int width = std::max(1, descriptor_.width >> level);
    const int height = std::max(1, descriptor_.height >> level);
    // Uploads the whole level from tightly packed rows, e.g. a 2-wide level gives a stride of 2 *
    // 4 = 8 bytes.
    replace({0, 0, width, height}, level, pixels,
            static_cast<std::size_t>(width) * bytesPerPixel(descriptor_.format));
}

void Texture::replace(Region region, int level, const void* pixels, std::size_t bytesPerRow) {
    platform::precondition(level >= 0 && level < descriptor_.mipmapLevels && pixels != nullptr, "Texture::replace",
                           "no such mip level, or no pixels");
    const int levelWidth = std::max(1, descriptor_.width >> level);
    const int levelHeight = std::max(1, descriptor_.height >> level);
    // Compared as width <= levelWidth - x so that a large x plus width cannot overflow; on a 2 x 2
    // level, region {1, 0, 2, 1} fails because 2 > 2 - 1.
    platform::precondition(region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0 &&
                               region.width <= levelWidth - region.x && region.height <= levelHeight - region.y,
                           "Texture::replace", "region outside the mip level");
    const std::size_t pixelBytes = bytesPerPixel(descriptor_.format);
    // With 4-byte pixels and a 2-wide region, a stride of 10 fails the whole-pixel test and 4
    // fails the width test, while 12 passes and gives a row length of 3 pixels.
    platform::precondition(bytesPerRow % pixelBytes == 0 &&
                               bytesPerRow / pixelBytes >= static_cast<std::size_t>(region.width) &&
                               bytesPerRow / pixelBytes <= static_cast<std::size_t>(INT_MAX),
                           "Texture::replace", "row stride not whole pixels or shorter than the region");
    device_->makeCurrent("Texture::replace");
    GLenum layout = GL_RGBA, type = GL_UNSIGNED_BYTE;
    uploadFormat(descriptor_.format, layout, type);
    // Row 0 of the data lands at texture coordinate v = 0, as the shaders
    // expect (image rows run top to bottom from v = 0).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / pixelBytes));
    glTextureSubImage2D(name_, level, region.x, region.y, region.width, region.height, layout, type, pixels);
    // Resets the unpack row length so later uploads read tightly packed rows again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Texture::generateMipmaps() {
    device_->makeCurrent("Texture::generateMipmaps");
    glGenerateTextureMipmap(name_);
}

std::vector<std::uint8_t> Texture::readPixels() const {
    device_->makeCurrent("Texture::readPixels");
    GLenum layout = GL_RGBA, type = GL_UNSIGNED_BYTE;
    uploadFormat(descriptor_.format, layout, type);
    // Only level 0 is read, with no row padding: width * 4 bytes a row, e.g. a 2 x 2 RGBA texture
    // gives 16 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(descriptor_.width) * bytesPerPixel(descriptor_.format);
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(descriptor_.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name_, 0, layout, type, static_cast<GLsizei>(pixels.size()), pixels.data());
    return pixels;
}

// Reads the colour texture and reverses its row order so the result runs top to bottom.
std::vector<std::uint8_t> RenderTarget::readPixels() const {
    auto pixels = color_->readPixels();
    // A framebuffer's row 0 is the bottom of the picture.
    const std::size_t rowBytes = static_cast<std::size_t>(width()) * 4;
    std::vector<std::uint8_t> row(rowBytes);
    // Swaps rows from the outside in until the indices meet: a height of 6 swaps 0/5, 1/4 and 2/3,
    // and an odd height leaves the middle row in place.
    for (int top = 0, bottom = height() - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), pixels.data() + rowBytes * top, rowBytes);
        std::memcpy(pixels.data() + rowBytes * top, pixels.data() + rowBytes * bottom, rowBytes);
        std::memcpy(pixels.data() + rowBytes * bottom, row.data(), rowBytes);
    }
    return pixels;
}

std::shared_ptr<Sampler> Sampler::make(const std::shared_ptr<Device>& device, const SamplerDescriptor& d) {
    if (!device) return nullptr;
    device->makeCurrent("Sampler::make");
    GLuint name = 0;
    glCreateSamplers(1, &name);
    if (name == 0) return nullptr;
    // Without a nearest or linear mip filter the minification filter ignores mip levels; with one,
    // it picks one of the four combined GL modes.
    GLenum minFilter = d.minFilter == SamplerFilter::linear ? GL_LINEAR : GL_NEAREST;
    if (d.mipFilter == SamplerMipFilter::nearest) {
        minFilter = d.minFilter == SamplerFilter::linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (d.mipFilter == SamplerMipFilter::linear) {
        minFilter = d.minFilter == SamplerFilter::linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.magFilter == SamplerFilter::linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap(d.sAddressMode)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap(d.tAddressMode)));
    // Anisotropy is set only above 1, leaving GL's default otherwise.
    if (d.maxAnisotropy > 1) glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.maxAnisotropy));
    return std::shared_ptr<Sampler>(new Sampler(device, name));
}

Sampler::~Sampler() {
    device_->makeCurrent("Sampler::~Sampler");
    glDeleteSamplers(1, &name_);
}

std::shared_ptr<DepthStencilState> DepthStencilState::make(const std::shared_ptr<Device>& device,
                                                           const DepthStencilDescriptor& descriptor) {
    if (!device) return nullptr;
    // Holds only the descriptor; no GL object is made.
    return std::shared_ptr<DepthStencilState>(new DepthStencilState(descriptor));
}

std::shared_ptr<RenderTarget> RenderTarget::make(const std::shared_ptr<Device>& device, int width, int height,
                                                 PixelFormat colorFormat) {
    // Colour and depth are single-level textures of the same size; if either fails, no framebuffer
    // is made.
    auto color = Texture::make(device, {colorFormat, width, height, 1});
    auto depth = Texture::make(device, {PixelFormat::depth32Float, width, height, 1});
    if (!color || !depth) return nullptr;
    std::shared_ptr<RenderTarget> target(new RenderTarget());
    // Setting device_ before the framebuffer is created lets the destructor delete it even when
    // the completeness check below returns nullptr.
    target->device_ = device;
    target->color_ = std::move(color);
    target->depth_ = std::move(depth);
    glCreateFramebuffers(1, &target->framebuffer_);
    glNamedFramebufferTexture(target->framebuffer_, GL_COLOR_ATTACHMENT0, target->color_->name(), 0);
    glNamedFramebufferTexture(target->framebuffer_, GL_DEPTH_ATTACHMENT, target->depth_->name(), 0);
    if (glCheckNamedFramebufferStatus(target->framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return nullptr;
    }
    return target;
}

RenderTarget::~RenderTarget() {
    if (device_) {
        device_->makeCurrent("RenderTarget::~RenderTarget");
        glDeleteFramebuffers(1, &framebuffer_);
    }
}


} // namespace platform::gpu
