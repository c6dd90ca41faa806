#pragma once
// Fonts of the widget layer: family, size in logical units (pixels at scaling 1) and weight.
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::tk {

struct Font {
    std::string family;  // empty: the layer's default family
    int size = 0;        // 0: the layer's default size
    std::string weight;  // "normal" (default) or "bold"
    bool operator==(const Font&) const = default;
};

// The family names the program uses (Windows fonts) mapped to families installed here. The first
// candidate that the system has wins; a family that is installed as it is named stays as it is.
struct FontAlias {
    const char* family;
    std::vector<const char*> candidates;
};
const std::vector<FontAlias>& font_aliases();

// Resolves `family` against the installed families (`installed`), through the alias table.
std::string map_font_family(std::string_view family, const std::vector<std::string>& installed);

}  // namespace brisvane::tk
