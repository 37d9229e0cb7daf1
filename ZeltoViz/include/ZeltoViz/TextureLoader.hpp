#pragma once

#include "Gpu/Device.hpp"
#include "Gpu/Texture.hpp"

#include <memory>

// The Earth's day texture from the renderer's resources. Null stands for absent.
namespace zelto::TextureLoader {

// "earth_day" (.jpg, else .png), with mipmaps; null (after one line on
// standard output) when it is missing or cannot be decoded.
std::shared_ptr<platform::gpu::Texture> loadEarthDayTexture(const std::shared_ptr<platform::gpu::Device>& device);

// Starts decoding the day image on a worker thread, so that the next
// loadEarthDayTexture finds it ready (it falls back to decoding itself).
void prefetchEarthDayImage();

// A 2 x 2 ocean-and-land chequer, one mip level.
std::shared_ptr<platform::gpu::Texture> createPlaceholderEarth(const std::shared_ptr<platform::gpu::Device>& device);

} // namespace zelto::TextureLoader
