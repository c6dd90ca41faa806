#pragma once
// Reads pixels of the screen and sends what a window manager sends (kept apart: X11's macros
// clash with GoogleTest's names).
#include <string>

#include "ui/toolkit/render.h"

namespace brisvane::tk::testing {
Rgb screen_pixel(int x, int y);
// Sends the window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW) to the X window
// `window_id` ("0x..." as Tk's `wm frame` gives it), as a click on a title bar's close box does.
void send_close_request(const std::string& window_id);
}  // namespace brisvane::tk::testing
