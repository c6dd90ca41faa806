#pragma once
// The stacking order of the X display's top-level windows, for tests that watch a window come
// forward. Include after the headers that Xlib's macros (None, Bool, Status, True) would break.
#include <X11/Xlib.h>

namespace brisvane::testing {

// The position of `window` among the root window's children, bottom first (higher is nearer the
// top); -1 when it is none of them.
inline int stacking_index(Display* display, Window window) {
    Window root_return, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &n);
    int index = -1;
    for (unsigned int i = 0; i < n; ++i)
        if (children[i] == window) index = static_cast<int>(i);
    if (children) XFree(children);
    return index;
}

}  // namespace brisvane::testing
