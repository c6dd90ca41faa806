#pragma once
// The program's palette: the colour pairs every window draws with, and the colours the main
// window gives the states that the engine hands it (a task-group card's look, the sync button,
// the schedule label). The layers below the windows know states and texts, never colours.
#include <string_view>

namespace brisvane {

// A colour for both appearance modes: the widget layer shows `light` in the light mode and
// `dark` in the dark one.
struct ColorPair {
    std::string_view light;
    std::string_view dark;
    constexpr std::string_view for_mode(bool dark_mode) const { return dark_mode ? dark : light; }
    friend constexpr bool operator==(const ColorPair&, const ColorPair&) = default;
};

// A single colour in both modes.
constexpr ColorPair one_color(std::string_view color) {
    return {color, color};
}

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

}  // namespace brisvane
