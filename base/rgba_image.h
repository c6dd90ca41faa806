#pragma once
// A picture in memory: 8-bit red, green, blue and alpha per pixel, row by row.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisvane {

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, 4 bytes per pixel (R, G, B, A), not premultiplied
    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

}  // namespace brisvane
