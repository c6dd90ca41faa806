/*
 * Turns byte counts into short bracketed size texts and draws the tray icon's pixels. format_size
 * picks the largest unit whose threshold the count reaches and writes the value with fixed, which
 * uses std::to_chars in fixed notation. create_tray_icon_image fills a transparent 64 x 64 RGBA
 * buffer. Each pixel that the circle may touch gets an alpha equal to the share of its 8 x 8
 * sub-samples that fall inside the radius.
 */
#include "foundation/display_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brisvane {
namespace {

std::string fixed(double value, int decimals) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

}  // namespace

std::string format_size(long long size_bytes) {
    if (size_bytes <= 0) return std::string();
    const double v = static_cast<double>(size_bytes);
    // Example: 1610612736 bytes is 1.5 times 2^30 and gives " [1.50 GB]", while 1536 bytes gives "
    // [1.5 KB]".
    if (size_bytes >= 1073741824LL) return " [" + fixed(v / 1073741824.0, 2) + " GB]";
    if (size_bytes >= 1048576LL) return " [" + fixed(v / 1048576.0, 1) + " MB]";
    if (size_bytes >= 1024LL) return " [" + fixed(v / 1024.0, 1) + " KB]";
    return " [" + std::to_string(size_bytes) + " B]";
}

RgbaImage create_tray_icon_image() {
    constexpr int kSize = 64;
    constexpr double kCentre = 32.0, kRadius = 24.0;
    constexpr int kSamples = 8;  // 8 x 8 samples per pixel
    RgbaImage image;
    image.width = kSize;
    image.height = kSize;
    image.pixels.assign(kSize * kSize * 4, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Pixels wholly inside or outside need no sampling.
            const double dx = std::max({x - kCentre, kCentre - (x + 1.0), 0.0});
            const double dy = std::max({y - kCentre, kCentre - (y + 1.0), 0.0});
            if (dx * dx + dy * dy >= kRadius * kRadius) continue;  // nearest point outside
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples - kCentre;
                    const double py = y + (sy + 0.5) / kSamples - kCentre;
                    if (px * px + py * py <= kRadius * kRadius) ++covered;
                }
            }
            if (covered == 0) continue;
            std::uint8_t* p = &image.pixels[(y * kSize + x) * 4];
            p[0] = 0x00;
            p[1] = 0xD2;
            p[2] = 0xFF;
            // Alpha is covered/64 scaled to 255 and rounded to nearest: 32 of 64 samples give
            // (8160 + 32) / 64 = 128.
            p[3] = static_cast<std::uint8_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return image;
}

}  // namespace brisvane
