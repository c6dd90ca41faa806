#pragma once
// Colours of the widget layer: a single colour, a (light, dark) pair chosen by the appearance
// mode, or "transparent" (the widget shows its parent's colour).
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brisvane::tk {

enum class Appearance { Light, Dark };

// "Light" or "Dark" (any letter case of "dark" gives Dark, anything else Light).
Appearance parse_appearance(std::string_view name);
const char* appearance_name(Appearance mode);

class Color {
public:
    // Unset: the widget uses its own default.
    Color() = default;
    Color(const char* single) : Color(std::string(single)) {}
    Color(std::string single);
    Color(std::string light, std::string dark) : light_(std::move(light)), dark_(std::move(dark)), set_(true) {}
    // Any record with `light` and `dark` members, such as the palette's pairs.
    template <typename P, typename = decltype(std::declval<const P&>().light),
              typename = decltype(std::declval<const P&>().dark)>
    Color(const P& pair) : Color(std::string(pair.light), std::string(pair.dark)) {}
    template <typename A, typename B>
    Color(const std::pair<A, B>& pair) : Color(std::string(pair.first), std::string(pair.second)) {}

    static Color transparent();

    bool is_set() const { return set_; }
    bool is_transparent() const { return transparent_; }
    bool is_pair() const { return set_ && !transparent_ && light_ != dark_; }
    // The colour shown in `mode`; empty for an unset or transparent colour.
    const std::string& resolve(Appearance mode) const { return mode == Appearance::Dark ? dark_ : light_; }
    const std::string& light() const { return light_; }
    const std::string& dark() const { return dark_; }

    bool operator==(const Color& other) const = default;

private:
    std::string light_, dark_;
    bool set_ = false;
    bool transparent_ = false;
};

// `value` when it is set, else `fallback`.
inline const Color& or_default(const Color& value, const Color& fallback) {
    return value.is_set() ? value : fallback;
}

// 8-bit RGB of a colour text: "#RGB", "#RRGGBB", "#RRRRGGGGBBBB" or one of Tk's colour names
// that the widget layer's defaults use ("gray0".."gray100", "white", "black", a few more).
// Returns false when the text is none of these.
bool parse_color(std::string_view text, unsigned char rgb[3]);

}  // namespace brisvane::tk
