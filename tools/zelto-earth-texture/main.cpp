// Scales the Earth's day image down to the size the renderer samples: each
// output pixel is the mean of the whole block of input pixels it covers.
// The layout stays as it is (equirectangular, longitude -180 at the left
// edge, north at the top); the Earth's fragment function maps the mesh's
// texture coordinates onto it.
#include <stb_image.h>
#include <stb_image_write.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool parseSize(const char* text, int& value) {
    const std::string s(text);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size() && value > 0;
}

} // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 5 || !parseSize(argv[3], width) || !parseSize(argv[4], height)) {
        std::cerr << "usage: zelto-earth-texture <input image> <output.jpg> <width> <height>\n";
        return 2;
    }
    int inWidth = 0, inHeight = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(argv[1], &inWidth, &inHeight, &channels, 3),
                                                           stbi_image_free);
    if (!pixels) {
        std::cerr << "zelto-earth-texture: cannot decode " << argv[1] << ": " << stbi_failure_reason() << "\n";
        return 1;
    }
    if (inWidth % width != 0 || inHeight % height != 0 || inWidth / width != inHeight / height) {
        std::cerr << "zelto-earth-texture: " << inWidth << "x" << inHeight << " does not shrink by a whole factor to "
                  << width << "x" << height << "\n";
        return 1;
    }
    const int factor = inWidth / width;
    std::vector<unsigned char> out(static_cast<std::size_t>(width) * height * 3);
    const unsigned char* in = pixels.get();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const std::size_t row = static_cast<std::size_t>(y * factor + dy) * inWidth;
                    for (int dx = 0; dx < factor; ++dx) sum += in[(row + x * factor + dx) * 3 + c];
                }
                const unsigned n = static_cast<unsigned>(factor * factor);
                out[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<unsigned char>((sum + n / 2) / n);
            }
        }
    }
    const std::string temporary = std::string(argv[2]) + ".tmp";
    if (stbi_write_jpg(temporary.c_str(), width, height, 3, out.data(), 92) == 0 ||
        std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "zelto-earth-texture: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
