#pragma once
// Reads pixels of the screen and sends what a window manager sends, over X11 or Win32
// (x11_display.cpp, win_display.cpp; kept apart: X11's macros clash with GoogleTest's names).
#include <string>

#include "ui/toolkit/render.h"

namespace brisvane::tk::testing {
Rgb screen_pixel(int x, int y);
// Sends the close request to the top-level window `window_id` ("0x..." as Tk's `wm frame`
// gives it), as a click on a title bar's close box does: WM_PROTOCOLS / WM_DELETE_WINDOW on
// X11, WM_CLOSE on Windows.
void send_close_request(const std::string& window_id);
}  // namespace brisvane::tk::testing
