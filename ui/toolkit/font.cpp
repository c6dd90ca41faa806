#include "ui/toolkit/font.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace brisvane::tk {

const std::vector<FontAlias>& font_aliases() {
    // The Windows families the windows are written with, and what stands in for them where the
    // system lacks them (on Linux; on Windows under Wine, or without a font of a later Windows).
    static const std::vector<FontAlias> table = {
        {"Segoe UI", {"Noto Sans", "DejaVu Sans"}},
#ifdef _WIN32
        // GDI draws a bitmap colour font (Noto Color Emoji) only at its one size, many times
        // larger than asked: a Windows without Segoe UI Emoji (or Wine) takes Segoe UI Symbol.
        {"Segoe UI Emoji", {"Segoe UI Symbol", "Noto Sans", "DejaVu Sans"}},
#else
        {"Segoe UI Emoji", {"Noto Color Emoji", "Noto Sans", "DejaVu Sans"}},
#endif
        {"Consolas", {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"}},
        {"Microsoft JhengHei UI", {"Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans"}},
        {"Microsoft JhengHei", {"Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans"}},
        {"Helvetica", {"Noto Sans", "DejaVu Sans"}},
        {"Arial", {"Noto Sans", "DejaVu Sans"}},
        {"Roboto", {"Noto Sans", "DejaVu Sans"}},
    };
    return table;
}

namespace {
bool installed_has(const std::vector<std::string>& installed, std::string_view family) {
    std::string l = lower_bytes(family);
    return std::any_of(installed.begin(), installed.end(), [&](const std::string& f) { return lower_bytes(f) == l; });
}
}  // namespace

std::string map_font_family(std::string_view family, const std::vector<std::string>& installed) {
    if (installed_has(installed, family)) return std::string(family);
    std::string l = lower_bytes(family);
    for (const auto& alias : font_aliases()) {
        if (lower_bytes(alias.family) != l) continue;
        for (const char* candidate : alias.candidates) {
            if (installed_has(installed, candidate)) return candidate;
        }
        break;
    }
    return std::string(family);
}

}  // namespace brisvane::tk
