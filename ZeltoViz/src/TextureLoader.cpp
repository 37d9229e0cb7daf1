#include "ZeltoViz/TextureLoader.hpp"

#include "Bundle/Bundle.hpp"
#include "Dispatch/StartThread.hpp"
#include "Log/Log.hpp"

#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zelto::TextureLoader {
namespace {

// The next mip level of an RGBA8 image: each pixel the rounded mean of the
// 2 x 2 block above it (edge pixels repeated for odd sizes). Done here rather
// than by the driver, whose mipmap pass on a software rasteriser first
// compiles a blit shader at start-up.
std::vector<stbi_uc> halve(const stbi_uc* src, int width, int height, int& outWidth, int& outHeight) {
    outWidth = std::max(1, width / 2);
    outHeight = std::max(1, height / 2);
    std::vector<stbi_uc> dst(static_cast<std::size_t>(outWidth) * outHeight * 4);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < outHeight; ++y) {
        const stbi_uc* row0 = src + static_cast<std::size_t>(std::min(2 * y, height - 1)) * rowBytes;
        const stbi_uc* row1 = src + static_cast<std::size_t>(std::min(2 * y + 1, height - 1)) * rowBytes;
        stbi_uc* out = dst.data() + static_cast<std::size_t>(y) * outWidth * 4;
        for (int x = 0; x < outWidth; ++x) {
            const std::size_t a = static_cast<std::size_t>(std::min(2 * x, width - 1)) * 4;
            const std::size_t b = static_cast<std::size_t>(std::min(2 * x + 1, width - 1)) * 4;
            for (int c = 0; c < 4; ++c) {
                out[x * 4 + c] =
                    static_cast<stbi_uc>((row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
            }
        }
    }
    return dst;
}

// The day image decoded with its mip chain, or why it could not be.
struct DecodedImage {
    std::filesystem::path path;
    const char* failure = nullptr;  // a static text, as stb gives them
    int width = 0, height = 0;
    std::vector<std::vector<stbi_uc>> levels;
};

std::shared_ptr<DecodedImage> decode(std::filesystem::path path) {
    auto image = std::make_shared<DecodedImage>();
    image->path = std::move(path);
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(image->path.c_str(), &image->width, &image->height, &channels, 4), stbi_image_free);
    if (!pixels) {
        image->failure = stbi_failure_reason();
        if (image->failure == nullptr) image->failure = "unknown error";
        return image;
    }
    const int largest = std::max(image->width, image->height);
    const int count = std::bit_width(static_cast<unsigned>(largest));
    image->levels.reserve(static_cast<std::size_t>(count));
    image->levels.emplace_back(pixels.get(), pixels.get() + static_cast<std::size_t>(image->width) * image->height * 4);
    pixels.reset();
    int levelWidth = image->width, levelHeight = image->height;
    for (int i = 1; i < count; ++i) {
        int nextWidth = 0, nextHeight = 0;
        auto next = halve(image->levels.back().data(), levelWidth, levelHeight, nextWidth, nextHeight);
        image->levels.push_back(std::move(next));
        levelWidth = nextWidth;
        levelHeight = nextHeight;
    }
    return image;
}

std::optional<std::filesystem::path> earthDayPath() {
    const auto bundle = platform::Bundle::forModule("ZeltoViz");
    auto path = bundle.url("earth_day", "jpg");
    if (!path) path = bundle.url("earth_day", "png");
    return path;
}

std::mutex prefetchMutex;
std::shared_future<std::shared_ptr<DecodedImage>> prefetched;

} // namespace

void prefetchEarthDayImage() {
    auto path = earthDayPath();
    if (!path) return;
    std::lock_guard lock(prefetchMutex);
    if (prefetched.valid()) return;
    // No thread: the texture is decoded when it is made.
    platform::dispatch::startThread("TextureLoader", "the Earth image is decoded when it is first drawn", [&] {
        prefetched = std::async(std::launch::async, decode, std::move(*path)).share();
    });
}

std::shared_ptr<platform::gpu::Texture> loadEarthDayTexture(const std::shared_ptr<platform::gpu::Device>& device) {
    const auto path = earthDayPath();
    if (!path) {
        platform::log::out("TextureLoader: earth_day texture not found in bundle");
        return nullptr;
    }
    // The line names the .png file whichever file was found.
    auto failed = [](const char* reason) {
        platform::log::out("TextureLoader: failed to load earth_day.png: %s", reason);
        return nullptr;
    };
    std::shared_ptr<DecodedImage> image;
    {
        std::lock_guard lock(prefetchMutex);
        if (prefetched.valid()) image = std::exchange(prefetched, {}).get();
    }
    if (!image || image->path != *path) image = decode(*path);
    if (image->failure != nullptr) return failed(image->failure);
    // The bytes are taken as they are (not sRGB); rows from the top land at
    // v = 0, the north pole of the mesh.
    const int width = image->width, height = image->height;
    const int levels = static_cast<int>(image->levels.size());
    auto texture = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, width, height, levels});
    if (!texture) return failed("the device could not make a texture of that size");
    for (int i = 0; i < levels; ++i) texture->replace(i, image->levels[static_cast<std::size_t>(i)].data());
    return texture;
}

std::shared_ptr<platform::gpu::Texture> createPlaceholderEarth(const std::shared_ptr<platform::gpu::Device>& device) {
    // Ocean blue and green in a chequer, rows from the top; one level only,
    // so sampling never reaches an unfilled mip level.
    static constexpr std::uint8_t pixels[16] = {30, 60, 140, 255, 60, 120, 50, 255,
                                                50, 110, 40, 255, 25, 50, 130, 255};
    auto texture = platform::gpu::Texture::make(device, {platform::gpu::PixelFormat::rgba8Unorm, 2, 2, 1});
    if (texture) texture->replace(0, pixels);
    return texture;
}

} // namespace zelto::TextureLoader
