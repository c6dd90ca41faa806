#pragma once
// The palette (each colour a light and a dark variant), size texts, and the tray picture.
#include <string>
#include <string_view>

#include "base/rgba_image.h"

namespace brisvane {

// A colour for both appearance modes: the widget layer shows `light` in the light mode and
// `dark` in the dark one.
struct ColorPair {
    std::string_view light;
    std::string_view dark;
    constexpr std::string_view for_mode(bool dark_mode) const { return dark_mode ? dark : light; }
    friend constexpr bool operator==(const ColorPair&, const ColorPair&) = default;
};

inline constexpr ColorPair COLOR_BG_MAIN{"#F4F6F9", "#1A1A1A"};
inline constexpr ColorPair COLOR_BG_CARD{"#FFFFFF", "#2B2B2B"};
inline constexpr ColorPair COLOR_TEXT_MAIN{"#222222", "#FFFFFF"};
inline constexpr ColorPair COLOR_TEXT_MUTED{"#666666", "#888888"};
inline constexpr ColorPair COLOR_SPEED_TEXT{"#0088AA", "#00D2FF"};
inline constexpr ColorPair COLOR_CARD_RUNNING_BG{"#E6F7FF", "#133E4D"};
inline constexpr ColorPair COLOR_CARD_RUNNING_BORDER{"#0088AA", "#0088AA"};
inline constexpr ColorPair COLOR_CARD_PAUSED_BG{"#F0F2F5", "#222D32"};
inline constexpr ColorPair COLOR_CARD_PAUSED_BORDER{"#99AABB", "#445566"};
inline constexpr ColorPair COLOR_CARD_ERROR_BG{"#FFE6E6", "#3D1313"};
inline constexpr ColorPair COLOR_CARD_ERROR_BORDER{"#CC0000", "#AA0000"};
inline constexpr ColorPair COLOR_PROGRESS_BAR{"#0088AA", "#00D2FF"};

// " [1.5 KB]" and the like, for appending to a name; empty text for 0 or less.
// Units B, KB, MB (one decimal) and GB (two decimals), powers of 1024, point as separator.
std::string format_size(long long size_bytes);

// The tray icon's picture: 64 x 64 RGBA, transparent, with a filled, anti-aliased circle of
// "#00D2FF" inside the box (8, 8)-(56, 56).
RgbaImage create_tray_icon_image();

}  // namespace brisvane
