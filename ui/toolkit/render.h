#pragma once
// Anti-aliased shapes rendered in C++ into RGBA pixel buffers, handed to Tk as photo images.
// Pure code: no Tk here, so it can be checked without a display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/rgba_image.h"

namespace brisvane::tk {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using brisvane::RgbaImage;

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// One corner (radius x radius pixels) of a rounded rectangle: a quarter disc of `fill` with a
// ring of `border` of width `border_width` along the arc. No fill: only the ring is drawn.
RgbaImage render_corner(int radius, int border_width, std::optional<Rgb> fill, Rgb border, Corner corner);

// A whole rounded rectangle (small shapes: knobs, check boxes).
RgbaImage render_rounded_rect(int width, int height, int radius, int border_width, std::optional<Rgb> fill, Rgb border);

// Blends every pixel over `backdrop`, making the image opaque.
void composite_over(RgbaImage& image, Rgb backdrop);

// Paints an anti-aliased polyline of the given thickness with round joins over `image`.
void draw_polyline(RgbaImage& image, const std::vector<std::pair<double, double>>& points, double thickness, Rgb color);

// A Windows icon file: its images, largest first. Entries stored as PNG come back in `png`
// (raw PNG bytes) with no pixels; entries stored as bitmaps (32, 24, 8, 4 and 1 bit) are decoded.
struct IcoEntry {
    RgbaImage image;
    std::string png;
};
// Throws std::runtime_error for a file that is not an icon or is cut short.
std::vector<IcoEntry> decode_ico(std::string_view bytes);

// Base64 of image data for Tk's photo images: the base library's encoder.
using brisvane::base64_encode;

}  // namespace brisvane::tk
