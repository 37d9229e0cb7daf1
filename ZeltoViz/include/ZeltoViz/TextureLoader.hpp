#pragma once

#include "Gpu/Device.hpp"
#include "Gpu/Texture.hpp"

#include <memory>

// The Earth's day texture from the renderer's resources. Null stands for absent.
namespace zelto::TextureLoader {

// "earth_day" (.jpg, else .png), with mipmaps; null (after one line on
// standard output) when it is missing or cannot be decoded.
std::shared_ptr<platform::gpu::Texture> loadEarthDayTexture(const std::shared_ptr<platform::gpu::Device>& device);

// A 2 x 2 ocean-and-land chequer, one mip level.
std::shared_ptr<platform::gpu::Texture> createPlaceholderEarth(const std::shared_ptr<platform::gpu::Device>& device);

} // namespace zelto::TextureLoader
