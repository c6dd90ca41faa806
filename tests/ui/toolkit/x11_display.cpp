#include "display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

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

void send_close_request(const std::string& window_id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Window w = std::strtoul(window_id.c_str(), nullptr, 0);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

}  // namespace brisvane::tk::testing
