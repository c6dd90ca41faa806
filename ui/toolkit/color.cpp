/*
 * Turns colour text into the widget layer's types: appearance names into Appearance, a single name
 * or "transparent" into a Color, and Tk-style hex text or a few colour names into 8-bit RGB.
 */
#include "ui/toolkit/color.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "base/text.h"

namespace brisvane::tk {

Appearance parse_appearance(std::string_view name) {
    return lower_bytes(name) == "dark" ? Appearance::Dark : Appearance::Light;
}

const char* appearance_name(Appearance mode) {
    return mode == Appearance::Dark ? "Dark" : "Light";
}

// "transparent" in any letter case leaves light_ and dark_ empty, so resolve() gives "" in both
// modes. Any other text fills both modes with the same string, so is_pair() is false for it.
Color::Color(std::string single) : set_(true) {
    if (lower_bytes(single) == "transparent") {
        transparent_ = true;
        return;
    }
    light_ = single;
    dark_ = std::move(single);
}

Color Color::transparent() {
    return Color("transparent");
}

bool parse_color(std::string_view text, unsigned char rgb[3]) {
    auto hex = [](std::string_view s, unsigned& out) {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out, 16);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    if (!text.empty() && text[0] == '#') {
        std::string_view h = text.substr(1);
        // Only 3, 6, 9 or 12 digits are accepted after '#', which is one to four hex digits per
        // channel.
        if (h.size() % 3 != 0 || h.empty() || h.size() > 12) return false;
        std::size_t n = h.size() / 3;
        for (int i = 0; i < 3; ++i) {
            unsigned v = 0;
            // The hex lambda succeeds only when the whole channel substring is consumed.
            if (!hex(h.substr(i * n, n), v)) return false;
            // Scale to 8 bits.
            if (n == 1) v = v * 17;
            else if (n == 3) v >>= 4;
            else if (n == 4) v >>= 8;
            // Example "#abc": 0xa * 17 = 170, giving (170, 187, 204). For "#abcdef" the two-digit
            // channels pass through unchanged; with three digits 0xabc shifts to 0xab.
            rgb[i] = static_cast<unsigned char>(v);
        }
        return true;
    }
    std::string name = lower_bytes(text);
    for (const char* prefix : {"gray", "grey"}) {
        std::size_t len = std::strlen(prefix);
        // Only names longer than the prefix reach this branch; a bare "gray" or "grey" falls
        // through to the named table.
        if (name.size() > len && name.compare(0, len, prefix) == 0) {
            int pct = 0;
            auto r = std::from_chars(name.data() + len, name.data() + name.size(), pct);
            if (r.ec != std::errc() || r.ptr != name.data() + name.size() || pct < 0 || pct > 100) return false;
            // This rounds to the nearest value: gray50 gives (50 * 255 + 50) / 100 = 128, and
            // gray100 gives 255.
            unsigned char v = static_cast<unsigned char>((pct * 255 + 50) / 100);
            rgb[0] = rgb[1] = rgb[2] = v;
            return true;
        }
    }
    struct Named {
        const char* name;
        unsigned char r, g, b;
    };
    static const Named named[] = {{"white", 255, 255, 255}, {"black", 0, 0, 0},      {"red", 255, 0, 0},
                                  {"green", 0, 255, 0},     {"blue", 0, 0, 255},     {"gray", 190, 190, 190},
                                  {"grey", 190, 190, 190},  {"yellow", 255, 255, 0}, {"orange", 255, 165, 0}};
    // The lowercased name must match a table entry exactly; anything else returns false.
    for (const auto& n : named) {
        if (name == n.name) {
            rgb[0] = n.r, rgb[1] = n.g, rgb[2] = n.b;
            return true;
        }
    }
    return false;
}

}  // namespace brisvane::tk
