// Shapes rendered for Tk, icon decoding, colour and font tables, text normalisation: no display.
#include <gtest/gtest.h>

#include <string>

#include "ui/dialogs/palette.h"
#include "ui/toolkit/app.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/render.h"

namespace brisvane::tk {
namespace {

// Reads channel 3 of the pixel at (x, y), the alpha, since the tests index channels as R, G, B, A
// (index 0 is checked as red).
int alpha(const RgbaImage& img, int x, int y) {
    return img.at(x, y)[3];
}

// With border width 0 only the fill is drawn. For TopLeft the inside lies toward (7,7), so (0,0)
// is past the arc. BottomRight mirrors both axes, so those two points swap. TopRight mirrors x
// only, so (7,0) is outside and (0,7) inside.
TEST(RenderCorner, QuarterDiscIsAntiAliasedAndMirroredPerCorner) {
    const Rgb red{255, 0, 0};
    RgbaImage tl = render_corner(8, 0, red, Rgb{}, Corner::TopLeft);
    ASSERT_EQ(tl.width, 8);
    EXPECT_EQ(alpha(tl, 0, 0), 0);    // outside the arc
    EXPECT_EQ(alpha(tl, 7, 7), 255);  // inside
    EXPECT_EQ(tl.at(7, 7)[0], 255);
    // Somewhere along the arc the coverage is partial: smooth, not jagged.
    int partial = 0;
    // Counts the pixels of all 64 whose alpha lies strictly between 0 and 255. At least 4 such
    // pixels means the arc's edge is blended.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (alpha(tl, x, y) > 0 && alpha(tl, x, y) < 255) ++partial;
    EXPECT_GE(partial, 4);

    RgbaImage br = render_corner(8, 0, red, Rgb{}, Corner::BottomRight);
    EXPECT_EQ(alpha(br, 7, 7), 0);
    EXPECT_EQ(alpha(br, 0, 0), 255);
    RgbaImage tr = render_corner(8, 0, red, Rgb{}, Corner::TopRight);
    EXPECT_EQ(alpha(tr, 7, 0), 0);
    EXPECT_EQ(alpha(tr, 0, 7), 255);
}

TEST(RenderCorner, BorderRingAndOpenInside) {
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    // The size is 10 and the border 2 wide. (9,0) lies on the straight top edge within the border,
    // so it is nearly opaque and dark (red under 60). (9,9) is deep inside and takes the white
    // fill.
    RgbaImage ring = render_corner(10, 2, white, black, Corner::TopLeft);
    // The top row next to the straight edge is border; deep inside is fill.
    EXPECT_GE(alpha(ring, 9, 0), 250);
    EXPECT_LT(ring.at(9, 0)[0], 60);
    EXPECT_EQ(ring.at(9, 9)[0], 255);
    // With no fill the inside stays transparent, but the border ring is still drawn at full
    // strength.
    RgbaImage open = render_corner(10, 2, std::nullopt, black, Corner::TopLeft);
    EXPECT_EQ(alpha(open, 9, 9), 0);
    EXPECT_GE(alpha(open, 9, 0), 250);
}

TEST(RenderShapes, CircleAndPolyline) {
    // A 20x20 rectangle with radius 10 rounds into a disc, so its centre is opaque and its corners
    // (0,0) and (19,19) are empty.
    RgbaImage circle = render_rounded_rect(20, 20, 10, 0, Rgb{0, 0, 255}, Rgb{});
    EXPECT_EQ(alpha(circle, 10, 10), 255);
    EXPECT_EQ(alpha(circle, 0, 0), 0);
    EXPECT_EQ(alpha(circle, 19, 19), 0);
    RgbaImage line(10, 10);
    // A 2-wide horizontal stroke along y = 5 covers (5,5) fully and leaves (5,0), five units away,
    // untouched.
    draw_polyline(line, {{1, 5}, {9, 5}}, 2, Rgb{1, 2, 3});
    EXPECT_EQ(alpha(line, 5, 5), 255);
    EXPECT_EQ(alpha(line, 5, 0), 0);
}

// A one-image icon file around `dib` (a bitmap without its file header) or PNG bytes.
std::string ico_of(const std::string& data, int w, int h) {
    // Writes little-endian fields: a 6-byte header (reserved 0, type 1, one image), then one
    // 16-byte entry (width and height as single bytes, colour count 0, reserved 0, planes 1, 32
    // bits, data size, offset 22 = 6 + 16).
    std::string f;
    auto u16 = [&](int v) { f += static_cast<char>(v & 255), f += static_cast<char>(v >> 8 & 255); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (8 * i) & 255);
    };
    u16(0), u16(1), u16(1);
    f += static_cast<char>(w), f += static_cast<char>(h), f += '\0', f += '\0';
    u16(1), u16(32), u32(static_cast<std::uint32_t>(data.size())), u32(22);
    return f + data;
}

std::string dib(int w, int h, int bpp, const std::string& pixels, const std::string& mask) {
    std::string d;
    auto u16 = [&](int v) { d += static_cast<char>(v & 255), d += static_cast<char>(v >> 8 & 255); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d += static_cast<char>(v >> (8 * i) & 255);
    };
    // This is a 40-byte bitmap header. The height is doubled because an icon bitmap counts the
    // colour rows and the AND-mask rows together. Six zero fields follow bpp.
    u32(40), u32(w), u32(h * 2), u16(1), u16(bpp), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    return d + pixels + mask;
}

TEST(DecodeIco, BitmapsWithAlphaOrMaskAndPngPassThrough) {
    // 2x1, 32 bits: bottom-up rows of BGRA.
    std::string px32 = std::string("\x00\x00\xff\xff", 4) + std::string("\xff\x00\x00\x80", 4);
    // The mask is one row of 1 bit per pixel, padded to 4 bytes. All zero leaves the alpha to the
    // 32-bit pixels: ff for red, 0x80 for blue.
    auto e32 = decode_ico(ico_of(dib(2, 1, 32, px32, std::string(4, '\0')), 2, 1));
    ASSERT_EQ(e32.size(), 1u);
    const auto& img = e32[0].image;
    EXPECT_EQ(img.at(0, 0)[0], 255);  // red
    EXPECT_EQ(img.at(0, 0)[3], 255);
    EXPECT_EQ(img.at(1, 0)[2], 255);  // blue
    EXPECT_EQ(img.at(1, 0)[3], 0x80);

    // 24 bits (rows padded to 4 bytes) with the AND mask making the second pixel transparent.
    std::string px24 = std::string("\x00\xff\x00\x00\xff\x00", 6) + std::string(2, '\0');
    // 24-bit pixels carry no alpha, so the mask decides it. 0x40 sets the second bit from the top,
    // which is pixel 1: that pixel becomes transparent, and pixel 0 (top bit clear) stays opaque.
    std::string mask = std::string("\x40\x00\x00\x00", 4);
    auto e24 = decode_ico(ico_of(dib(2, 1, 24, px24, mask), 2, 1));
    EXPECT_EQ(e24[0].image.at(0, 0)[3], 255);
    EXPECT_EQ(e24[0].image.at(1, 0)[3], 0);

    // Bytes 16..23 hold a width and height of 16, big-endian, after the 8-byte signature and 8
    // more bytes. The entry is expected back verbatim as `png`, with the image 16 wide.
    std::string png =
        std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\0') + std::string("\0\0\0\x10\0\0\0\x10", 8);
    auto ep = decode_ico(ico_of(png, 16, 16));
    EXPECT_EQ(ep[0].png, png);
    EXPECT_EQ(ep[0].image.width, 16);
}

TEST(DecodeIco, RejectsWhatIsNotAnIcon) {
    // The inputs are: empty, text that is not an icon, a header that counts zero images, a bitmap
    // with no pixel bytes, and one entry whose fields are all 0x7f bytes. Each must throw, and the
    // streamed size names the case that failed.
    const std::string cases[] = {"", "GIF89a", std::string("\0\0\1\0\0\0", 6),
                                 ico_of(dib(2, 1, 32, "", ""), 2, 1),  // pixels cut short
                                 std::string("\0\0\1\0\1\0", 6) + std::string(16, '\x7f')};
    for (const auto& c : cases) EXPECT_THROW(decode_ico(c), std::runtime_error) << c.size();
}

TEST(Base64, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out);
}

TEST(Colors, ParseAndPairs) {
    struct Case {
        const char* text;
        bool ok;
        int r, g, b;
    };
    // "#123456789abc" gives 4 hex digits per channel, and only the top two are kept: 0x12, 0x56,
    // 0x9a. gray86 gives 219 (86% of 255 is 219.3). Names match in any case ("Grey0"). Five hex
    // digits, gray101 and unknown names are rejected.
    const Case cases[] = {{"#fff", true, 255, 255, 255},
                          {"#1A2B3C", true, 0x1A, 0x2B, 0x3C},
                          {"#123456789abc", true, 0x12, 0x56, 0x9a},
                          {"gray86", true, 219, 219, 219},
                          {"Grey0", true, 0, 0, 0},
                          {"white", true, 255, 255, 255},
                          {"#12345", false, 0, 0, 0},
                          {"gray101", false, 0, 0, 0},
                          {"nocolour", false, 0, 0, 0}};
    for (const auto& c : cases) {
        unsigned char rgb[3] = {0, 0, 0};
        EXPECT_EQ(parse_color(c.text, rgb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{c.r, c.g, c.b})) << c.text;
        }
    }
    EXPECT_TRUE(Color("Transparent").is_transparent());
    // A two-value Color yields its first value in Light mode and its second in Dark mode.
    Color pair{"#F4F6F9", "#1A1A1A"};
    EXPECT_EQ(pair.resolve(Appearance::Light), "#F4F6F9");
    EXPECT_EQ(pair.resolve(Appearance::Dark), "#1A1A1A");
    struct PaletteLike {
        const char* light;
        const char* dark;
    };
    // Any struct with `light` and `dark` members converts into a pair.
    Color from_palette = PaletteLike{"#FFFFFF", "#2B2B2B"};
    EXPECT_EQ(from_palette.resolve(Appearance::Dark), "#2B2B2B");
    Color palette = COLOR_CARD_PAUSED_BORDER;  // the program's palette pairs convert directly
    EXPECT_EQ(palette.resolve(Appearance::Light), "#99AABB");
    EXPECT_EQ(palette.resolve(Appearance::Dark), "#445566");
    Color single = "#C0392B";
    EXPECT_EQ(single.resolve(Appearance::Dark), "#C0392B");
    EXPECT_FALSE(Color().is_set());
    // Parsing ignores case, and an empty string falls back to Light.
    EXPECT_EQ(parse_appearance("DARK"), Appearance::Dark);
    EXPECT_EQ(parse_appearance(""), Appearance::Light);
}

TEST(Fonts, WindowsFamiliesMapToInstalledOnes) {
#ifdef _WIN32
    // GDI draws a bitmap colour font at its one size only: it never stands in on Windows.
    const std::string emoji = "Segoe UI Symbol";
    // When the only emoji family installed is a colour one, the Windows mapping passes over it to
    // the plain family.
    EXPECT_EQ(map_font_family("Segoe UI Emoji", {"Noto Color Emoji", "Noto Sans"}), "Noto Sans");
#else
    const std::string emoji = "Noto Color Emoji";
#endif
    const std::vector<std::string> installed = {"DejaVu Sans",      "DejaVu Sans Mono", "Noto Sans",
                                                "Noto Sans CJK TC", "Noto Color Emoji", "Segoe UI Symbol"};
    // Matching ignores case. An installed family maps to itself, and an unknown family comes back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"Segoe UI", "Noto Sans"}, {"Consolas", "DejaVu Sans Mono"},    {"Microsoft JhengHei UI", "Noto Sans CJK TC"},
        {"Segoe UI Emoji", emoji}, {"Helvetica", "Noto Sans"},          {"DejaVu Sans", "DejaVu Sans"},
        {"segoe ui", "Noto Sans"}, {"Unknown Family", "Unknown Family"}};
    for (const auto& [family, mapped] : cases) EXPECT_EQ(map_font_family(family, installed), mapped) << family;
    // When the preferred replacement is missing, the mapping uses what is installed instead.
    EXPECT_EQ(map_font_family("Segoe UI", {"DejaVu Sans"}), "DejaVu Sans");
}

TEST(NormalizeUtf8, SurrogatePairsAndNulBecomeStandardUtf8) {
    // ED A0 BC and ED BE B5 encode D83C and DFB5, which join into U+1F3B5, written as the 4 bytes
    // F0 9F 8E B5. C0 80 becomes a real NUL byte. A lone surrogate becomes U+FFFD (EF BF BD).
    // Valid UTF-8 passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"中文", "中文"},
        // U+1F3B5 as a CESU-8 surrogate pair (D83C DFB5).
        {"\xED\xA0\xBC\xED\xBE\xB5", "\xF0\x9F\x8E\xB5"},
        {"a\xED\xA0\xBC\xED\xBE\xB5z", "a\xF0\x9F\x8E\xB5z"},
        {std::string("x\xC0\x80y"), std::string("x\0y", 3)},
        {"\xED\xA0\xBC!", "\xEF\xBF\xBD!"},  // a lone high surrogate
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_utf8(in), out);
    // Every '%' is doubled, so "%%" becomes "%%%%".
    EXPECT_EQ(escape_percent("100% done %%"), "100%% done %%%%");
}

}  // namespace
}  // namespace brisvane::tk
