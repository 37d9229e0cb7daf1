#include "ZeltoViz/TextureLoader.hpp"

namespace zelto::TextureLoader {

std::shared_ptr<platform::gpu::Texture> loadEarthDayTexture(const std::shared_ptr<platform::gpu::Device>&) {
    return nullptr;
}

std::shared_ptr<platform::gpu::Texture> createPlaceholderEarth(const std::shared_ptr<platform::gpu::Device>&) {
    return nullptr;
}

} // namespace zelto::TextureLoader
