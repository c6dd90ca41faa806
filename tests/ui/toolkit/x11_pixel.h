#pragma once
// Reads pixels of the screen (kept apart: X11's macros clash with GoogleTest's names).
#include "ui/toolkit/render.h"

namespace brisvane::tk::testing {
Rgb screen_pixel(int x, int y);
}
