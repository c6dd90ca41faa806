/*
 * Rasterizes anti-aliased shapes into RgbaImage buffers and decodes icon files. Each pixel's
 * coverage comes from how far its centre lies inside an edge, over a one-pixel ramp. put turns an
 * outer and an inner coverage into a fill or border colour with alpha; render_corner and
 * render_rounded_rect build on it. composite_over flattens an image onto a solid colour, and
 * draw_polyline strokes over pixels already there. decode_ico reads the ICO directory, keeps PNG
 * entries as bytes, decodes bitmap entries and sorts them widest first.
 */
#include "ui/toolkit/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace brisvane::tk {
namespace {

double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Coverage of the pixel whose centre lies `d` inside an edge (positive inside).
double coverage(double inside) {
    // A centre on the edge gives 0.5; half a pixel or more inside gives 1, and half a pixel or
    // more outside gives 0.
    return clamp01(inside + 0.5);
}

void put(RgbaImage& img, int x, int y, double alpha_outer, double alpha_inner, std::optional<Rgb> fill, Rgb border) {
    // alpha_outer: coverage of the whole shape; alpha_inner: coverage of the inside of the border.
    std::uint8_t* p = img.at(x, y);
    if (fill) {
        // With a fill, the alpha is the shape's coverage and the colour mixes fill and border by
        // their shares. For example, outer 1 and inner 0.25 give 25% fill and 75% border at full
        // alpha.
        double a = alpha_outer;
        if (a <= 0) return;
        double t = a > 0 ? std::min(alpha_inner / a, 1.0) : 0;  // share of fill in the covered part
        p[0] = static_cast<std::uint8_t>(std::lround(fill->r * t + border.r * (1 - t)));
        p[1] = static_cast<std::uint8_t>(std::lround(fill->g * t + border.g * (1 - t)));
        p[2] = static_cast<std::uint8_t>(std::lround(fill->b * t + border.b * (1 - t)));
        p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    } else {
        // Without a fill only the ring between the outer and inner edges is written, in the border
        // colour.
        double a = clamp01(alpha_outer - alpha_inner);
        if (a <= 0) return;
        p[0] = border.r, p[1] = border.g, p[2] = border.b;
        p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
}

// Coverage of a rounded rectangle (x0,y0)-(x1,y1) with radius r at the pixel centre (px,py),
// by 4x4 supersampling of the signed distance.
double rounded_rect_coverage(double px, double py, double x0, double y0, double x1, double y1, double r) {
    // cx and cy are the nearest point of the rectangle shrunk by r, which is a corner circle's
    // centre when the pixel lies in a corner.
    double cx = std::clamp(px, x0 + r, x1 - r);
    double cy = std::clamp(py, y0 + r, y1 - r);
    double dx = px - cx, dy = py - cy;
    double inside;
    // In the middle bands the depth is the distance to the nearer straight edge; in a corner it is
    // r less the distance to the circle's centre. For example, r 4 at pixel (0.5, 0.5) gives d ≈
    // 4.95, inside −0.95 and coverage 0.
    if (px >= x0 + r && px <= x1 - r) inside = std::min(py - y0, y1 - py);
    else if (py >= y0 + r && py <= y1 - r) inside = std::min(px - x0, x1 - px);
    else inside = r - std::sqrt(dx * dx + dy * dy);
    return coverage(inside);
}

}  // namespace

RgbaImage render_corner(int radius, int bw, std::optional<Rgb> fill, Rgb border, Corner corner) {
    // The image is radius pixels square. The inner circle has radius r − bw, never below 0.
    RgbaImage img(radius, radius);
    const double r = radius;
    const double ri = std::max(0.0, r - bw);
    for (int j = 0; j < radius; ++j) {
        for (int i = 0; i < radius; ++i) {
            // Top-left geometry: the circle's centre is at (r, r).
            double dx = r - (i + 0.5), dy = r - (j + 0.5);
            double d = std::sqrt(dx * dx + dy * dy);
            double outer = coverage(r - d);
            double inner = bw > 0 ? coverage(ri - d) : outer;
            // Each pixel is worked out in the top-left frame; the right corners flip x and the
            // bottom corners flip y.
            int x = (corner == Corner::TopRight || corner == Corner::BottomRight) ? radius - 1 - i : i;
            int y = (corner == Corner::BottomLeft || corner == Corner::BottomRight) ? radius - 1 - j : j;
            put(img, x, y, outer, inner, fill, border);
        }
    }
    return img;
}

RgbaImage render_rounded_rect(int width, int height, int radius, int bw, std::optional<Rgb> fill, Rgb border) {
    RgbaImage img(width, height);
    // The radius is capped at half the shorter side, so 40x10 with radius 8 gives 5, a pill.
    double r = std::min<double>(radius, std::min(width, height) / 2.0);
    double ri = std::max(0.0, r - bw);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double outer = rounded_rect_coverage(px, py, 0, 0, width, height, r);
            // The inner edge is the rectangle inset by bw with radius ri; with bw 0 inner equals
            // outer, and put draws fill only.
            double inner = bw > 0 ? rounded_rect_coverage(px, py, bw, bw, width - bw, height - bw, ri) : outer;
            put(img, x, y, outer, inner, fill, border);
        }
    }
    return img;
}

void composite_over(RgbaImage& img, Rgb bd) {
    // The loop stops before a partial pixel at the end of the buffer.
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        std::uint8_t* p = &img.pixels[i];
        const int a = p[3];
        // Each channel is blended over the background with rounding: a 128 and p 255 over 0 give
        // 32767/255 = 128. The result is opaque.
        p[0] = static_cast<std::uint8_t>((p[0] * a + bd.r * (255 - a) + 127) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * a + bd.g * (255 - a) + 127) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * a + bd.b * (255 - a) + 127) / 255);
        p[3] = 255;
    }
}

void draw_polyline(RgbaImage& img, const std::vector<std::pair<double, double>>& pts, double thickness, Rgb c) {
    const double half = thickness / 2;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double best = 1e9;
            // Each segment is projected with t clamped to 0..1, so the nearest point stays on the
            // segment, and a zero-length segment uses its start. With fewer than two points best
            // stays 1e9 and nothing is drawn.
            for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
                double ax = pts[k].first, ay = pts[k].second, bx = pts[k + 1].first, by = pts[k + 1].second;
                double vx = bx - ax, vy = by - ay;
                double len2 = vx * vx + vy * vy;
                double t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0, 1.0) : 0;
                double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
            // For thickness 2, a centre 1.2 away gets coverage 0.3.
            double a = coverage(half - best);
            if (a <= 0) continue;
            std::uint8_t* p = img.at(x, y);
            double under = p[3] / 255.0;
            // The stroke is laid over the pixel with unpremultiplied alpha: the new alpha adds
            // what lies under it, and each colour is weighted by its layer's alpha, then divided
            // by the new alpha.
            double out = a + under * (1 - a);
            for (int ch = 0; ch < 3; ++ch) {
                double src = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
                double v = out > 0 ? (src * a + p[ch] * under * (1 - a)) / out : 0;
                p[ch] = static_cast<std::uint8_t>(std::lround(v));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(out * 255));
        }
    }
}

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
    // Reading past the end throws, so a short file fails with an error instead of reading out of
    // range.
    if (at + 4 > b.size()) throw std::runtime_error("icon file is cut short");
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("icon file is cut short");
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

RgbaImage decode_dib(std::string_view d) {
    const std::uint32_t header = le32(d, 0);
    if (header < 40) throw std::runtime_error("unsupported icon bitmap header");
    const int width = static_cast<int>(le32(d, 4));
    const int height2 = static_cast<int>(le32(d, 8));
    const int bpp = le16(d, 14);
    const std::uint32_t compression = le32(d, 16);
    std::uint32_t colors_used = le32(d, 32);
    if (compression != 0 && compression != 3) throw std::runtime_error("compressed icon bitmaps are not supported");
    // An icon bitmap's height covers the colour rows and the mask rows, so the image is half of
    // it: 64 gives 32.
    const int height = height2 / 2;
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) throw std::runtime_error("bad icon size");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) throw std::runtime_error("unsupported icon depth");
    std::size_t pos = header;
    std::vector<Rgb> palette;
    if (bpp <= 8) {
        // A colour count of 0 means the full 2^bpp palette. Entries are stored blue, green, red,
        // then an unused byte.
        std::uint32_t n = colors_used ? colors_used : (1u << bpp);
        if (n > 256) throw std::runtime_error("bad icon palette");
        for (std::uint32_t i = 0; i < n; ++i, pos += 4) {
            if (pos + 4 > d.size()) throw std::runtime_error("icon file is cut short");
            palette.push_back({static_cast<std::uint8_t>(d[pos + 2]), static_cast<std::uint8_t>(d[pos + 1]),
                               static_cast<std::uint8_t>(d[pos])});
        }
    }
    // Rows are padded to 4 bytes: width 16 takes 8 bytes at 4 bpp, and the 1-bpp mask takes 4.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t xor_size = stride * height;
    if (pos + xor_size > d.size()) throw std::runtime_error("icon file is cut short");
    // Without room for a mask, pixels keep the alpha set above.
    const bool has_mask = pos + xor_size + mask_stride * height <= d.size();
    RgbaImage img(width, height);
    bool any_alpha = false;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom up, so image row 0 reads the last stored row.
        const std::size_t line = pos + stride * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.at(x, row);
            auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(d[at]); };
            if (bpp == 32 || bpp == 24) {
                std::size_t at = line + static_cast<std::size_t>(x) * (bpp / 8);
                p[0] = byte(at + 2), p[1] = byte(at + 1), p[2] = byte(at);
                p[3] = bpp == 32 ? byte(at + 3) : 255;
                if (bpp == 32 && p[3]) any_alpha = true;
            } else {
                std::size_t bit = static_cast<std::size_t>(x) * bpp;
                std::uint8_t v = byte(line + bit / 8);
                // Small pixels are packed high bits first: at 4 bpp, x 1 starts at bit 4, has
                // shift 0 and is the low nibble.
                int shift = 8 - bpp - static_cast<int>(bit % 8);
                int index = (v >> shift) & ((1 << bpp) - 1);
                // An index past the palette gives Rgb{}.
                Rgb c = index < static_cast<int>(palette.size()) ? palette[index] : Rgb{};
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            }
        }
    }
    // A 32-bpp image with any nonzero alpha keeps its own alpha; otherwise a mask bit of 1 makes
    // the pixel transparent.
    if (has_mask && !(bpp == 32 && any_alpha)) {
        const std::size_t mpos = pos + xor_size;
        for (int row = 0; row < height; ++row) {
            const std::size_t line = mpos + mask_stride * (height - 1 - row);
            for (int x = 0; x < width; ++x) {
                bool transparent = (static_cast<std::uint8_t>(d[line + x / 8]) >> (7 - x % 8)) & 1;
                img.at(x, row)[3] = transparent ? 0 : 255;
            }
        }
    }
    return img;
}

}  // namespace

std::vector<IcoEntry> decode_ico(std::string_view b) {
    // The header must hold 0, then type 1, then the image count.
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) throw std::runtime_error("not an icon file");
    const int count = le16(b, 4);
    if (count == 0) throw std::runtime_error("icon file holds no image");
    std::vector<IcoEntry> out;
    for (int i = 0; i < count; ++i) {
        // Directory entries are 16 bytes each after the 6-byte header, with the data size at +8
        // and the offset at +12.
        const std::size_t dir = 6 + static_cast<std::size_t>(i) * 16;
        const std::uint32_t size = le32(b, dir + 8);
        const std::uint32_t offset = le32(b, dir + 12);
        // The check is written so that offset + size cannot overflow.
        if (offset > b.size() || size > b.size() - offset) throw std::runtime_error("icon file is cut short");
        std::string_view data = b.substr(offset, size);
        IcoEntry entry;
        // After the PNG signature, the width is read big-endian from bytes 16 to 19 and used for
        // the height too; data too short for it gives 0.
        if (data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
            entry.png = std::string(data);
            std::uint32_t w =
                data.size() >= 24
                    ? (static_cast<std::uint8_t>(data[16]) << 24 | static_cast<std::uint8_t>(data[17]) << 16 |
                       static_cast<std::uint8_t>(data[18]) << 8 | static_cast<std::uint8_t>(data[19]))
                    : 0;
            entry.image.width = entry.image.height = static_cast<int>(w);
        } else {
            entry.image = decode_dib(data);
        }
        out.push_back(std::move(entry));
    }
    // The sort is stable, so entries of equal width keep file order; the widest come first.
    std::stable_sort(out.begin(), out.end(),
                     [](const IcoEntry& a, const IcoEntry& b) { return a.image.width > b.image.width; });
    return out;
}

}  // namespace brisvane::tk
