/*
 * Tests `format_size` against a table of byte counts, and the tray picture as a 64×64 RGBA image
 * holding a circle of radius 24 about (32, 32). Each pixel is judged by its corners' distances
 * from the centre: wholly outside, wholly inside, or on the anti-aliased edge.
 */
#include "foundation/display_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brisvane {
namespace {

TEST(FormatSize, Table) {
    const long long GB = 1LL << 30;
    // Zero and negative sizes give an empty text. Below 1024 the count is shown in bytes, then KB
    // and MB with one decimal, then GB with two, so 1048575 stays at 1024.0 KB.
    const std::pair<long long, const char*> cases[] = {
        {0, ""},
        {-5, ""},
        {1, " [1 B]"},
        {1023, " [1023 B]"},
        {1024, " [1.0 KB]"},
        {1536, " [1.5 KB]"},
        {1048575, " [1024.0 KB]"},
        {1048576, " [1.0 MB]"},
        {1073741823, " [1024.0 MB]"},
        {GB, " [1.00 GB]"},
        {5 * GB, " [5.00 GB]"},
        {1LL << 40, " [1024.00 GB]"},
        {1126, " [1.1 KB]"},  // 1.099609375
        {1075, " [1.0 KB]"},  // 1.0498046875: the binary value is below the half
        {2621440, " [2.5 MB]"},
        {GB + GB / 200, " [1.00 GB]"},  // just below 1.005
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(TrayPicture, TransparentOutsideOpaqueCircleInside) {
    RgbaImage img = create_tray_icon_image();
    ASSERT_EQ(img.width, 64);
    ASSERT_EQ(img.height, 64);
    ASSERT_EQ(img.pixels.size(), 64u * 64u * 4u);
    // Rows are 64 pixels of 4 bytes each, so pixel (x, y) starts at byte (y*64 + x)*4.
    auto px = [&](int x, int y) { return &img.pixels[(y * 64 + x) * 4]; };
    int partial = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = px(x, y);
            // Distances of the pixel's nearest and farthest corners from the centre.
            double nx = std::max({x - 32.0, 32.0 - (x + 1.0), 0.0}), ny = std::max({y - 32.0, 32.0 - (y + 1.0), 0.0});
            double fx = std::max(std::abs(x - 32.0), std::abs(x + 1.0 - 32.0));
            double fy = std::max(std::abs(y - 32.0), std::abs(y + 1.0 - 32.0));
            if (std::hypot(nx, ny) >= 24.0) {
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            } else if (std::hypot(fx, fy) <= 24.0) {
                EXPECT_EQ(p[0], 0x00);
                EXPECT_EQ(p[1], 0xD2);
                EXPECT_EQ(p[2], 0xFF);
                EXPECT_EQ(p[3], 255) << x << "," << y;
            } else if (p[3] != 0) {
                EXPECT_EQ(p[1], 0xD2);
                if (p[3] < 255) ++partial;
            }
        }
    }
    EXPECT_GT(partial, 50) << "the edge is anti-aliased";
    const std::uint8_t* c = px(32, 32);
    EXPECT_EQ(c[3], 255);
    EXPECT_EQ(px(0, 0)[3], 0);
    EXPECT_EQ(px(63, 63)[3], 0);
    // Symmetric about the centre of the picture.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(px(x, y)[3], px(63 - x, y)[3]) << x << "," << y;
}

}  // namespace
}  // namespace brisvane
