// Turns the bright-star table into the star field's binary catalogue: a
// little-endian 32-bit count, then per star eight floats: unit direction in
// the rendering frame (x, y, z), brightness, point size, red, green, blue.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Splits one CSV line; fields may be quoted ("M0IIIab+A,F").
std::vector<std::string> splitCsv(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

// Locale-independent number, or absent for an empty or malformed field.
std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Star {
    std::array<float, 8> values;
};

// Colour from the B-V colour index: blue-white hot stars to orange cool
// ones, kept pale as the eye sees them.
std::array<float, 3> colourFor(std::optional<double> bv) {
    struct Stop {
        double bv;
        float r, g, b;
    };
    static constexpr Stop stops[] = {{-0.4, 0.62f, 0.72f, 1.0f}, {0.0, 0.82f, 0.88f, 1.0f}, {0.6, 1.0f, 0.97f, 0.9f},
                                     {1.0, 1.0f, 0.86f, 0.7f},   {1.5, 1.0f, 0.76f, 0.55f}, {2.0, 1.0f, 0.66f, 0.45f}};
    if (!bv) return {0.95f, 0.95f, 1.0f};
    const double x = std::clamp(*bv, stops[0].bv, stops[std::size(stops) - 1].bv);
    std::size_t i = 0;
    while (i + 2 < std::size(stops) && x > stops[i + 1].bv) ++i;
    const double t = (x - stops[i].bv) / (stops[i + 1].bv - stops[i].bv);
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    const std::array<float, 3> c{lerp(stops[i].r, stops[i + 1].r), lerp(stops[i].g, stops[i + 1].g),
                                 lerp(stops[i].b, stops[i + 1].b)};
    // Half way to white.
    return {0.5f + 0.5f * c[0], 0.5f + 0.5f * c[1], 0.5f + 0.5f * c[2]};
}

std::optional<Star> starFrom(const std::vector<std::string>& fields) {
    if (fields.size() < 6) return std::nullopt;
    const auto ra = number(fields[2]);
    const auto dec = number(fields[3]);
    const auto vmag = number(fields[4]);
    if (!ra || !dec || !vmag) return std::nullopt;  // withdrawn entries carry no position
    constexpr double degrees = 3.14159265358979323846 / 180.0;
    const double a = *ra * degrees;
    const double d = *dec * degrees;
    // Equatorial J2000 (x towards the vernal equinox, z north) into the
    // rendering frame: (x, y, z) -> (x, z, -y).
    const double ex = std::cos(d) * std::cos(a);
    const double ey = std::cos(d) * std::sin(a);
    const double ez = std::sin(d);
    // Magnitude -1.5 (Sirius) gives 1, the catalogue's faint end (6.5)
    // 0.15; the curve lifts the many faint stars enough to be seen.
    const double t = std::clamp((6.5 - *vmag) / 8.0, 0.0, 1.0);
    const float brightness = static_cast<float>(0.15 + 0.85 * std::pow(t, 0.9));
    const float size = brightness * 1.8f + 1.2f;
    const auto colour = colourFor(number(fields[5]));
    return Star{{static_cast<float>(ex), static_cast<float>(ez), static_cast<float>(-ey), brightness, size, colour[0],
                 colour[1], colour[2]}};
}

void putLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zelto-star-catalog <stars.csv> <star_catalog.bin>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zelto-star-catalog: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string line;
    if (!std::getline(in, line) || splitCsv(line).size() < 6 || splitCsv(line)[2] != "ra_deg_j2000") {
        std::cerr << "zelto-star-catalog: unexpected header in " << argv[1] << "\n";
        return 1;
    }
    std::vector<Star> stars;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (auto star = starFrom(splitCsv(line))) stars.push_back(*star);
    }
    if (stars.empty() || stars.size() > UINT32_MAX) {
        std::cerr << "zelto-star-catalog: no stars in " << argv[1] << "\n";
        return 1;
    }
    std::string bytes;
    bytes.reserve(4 + stars.size() * 32);
    putLittleEndian(bytes, static_cast<std::uint32_t>(stars.size()));
    for (const auto& star : stars) {
        for (float value : star.values) putLittleEndian(bytes, std::bit_cast<std::uint32_t>(value));
    }
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "zelto-star-catalog: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "zelto-star-catalog: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
