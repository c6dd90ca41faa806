#include <windows.h>

#include <cstdlib>

#include "display.h"

namespace brisvane::tk::testing {

Rgb screen_pixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    if (!screen) return {};
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    if (c == CLR_INVALID) return {};
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

void send_close_request(const std::string& window_id) {
    const auto window =
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(window_id.c_str(), nullptr, 0)));
    PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace brisvane::tk::testing
