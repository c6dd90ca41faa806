// Whether an XEmbed system tray is there to hold an icon: a tray manager owns the selection
// _NET_SYSTEM_TRAY_S<screen> of the default screen.
#include <X11/Xlib.h>

#include <string>

#include "platform/tray.h"

namespace brisvane::platform {

bool tray_available() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    Atom selection = XInternAtom(display, name.c_str(), False);
    const bool owned = selection != 0 && XGetSelectionOwner(display, selection) != 0;
    XCloseDisplay(display);
    return owned;
}

}  // namespace brisvane::platform
