/*
 * Reads the colour of one screen pixel over an X connection that is opened and closed on each
 * call, giving a default Rgb when no display or image is available.
 */
#include "x11_pixel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brisvane::tk::testing {

Rgb screen_pixel(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    Rgb out;
    if (img) {
        unsigned long p = XGetPixel(img, 0, 0);
        out = {static_cast<std::uint8_t>(p >> 16 & 255), static_cast<std::uint8_t>(p >> 8 & 255),
               static_cast<std::uint8_t>(p & 255)};
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return out;
}

}  // namespace brisvane::tk::testing
