/*
 * Test helpers that act on the running X display and on the Tk interpreter the way a user or
 * window manager would. Each X helper opens its own connection to the default display, makes its
 * request, flushes or syncs it, and closes the connection. When no display can be opened, it
 * returns quietly with an empty colour or no action. The Tk helpers find a standard dialog or a
 * posted menu by walking the interpreter's window tree through App::call. They then drive it by
 * invoking its buttons and entries, and act only once the dialog is mapped.
 */
#include "display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace brisvane::tk::testing {

// Splits the pixel value into 8-bit channels: red from bits 16–23, green from bits 8–15 and blue
// from bits 0–7. For example, 0x123456 gives {0x12, 0x34, 0x56}. A default Rgb comes back when no
// display opens or no image is returned.
Rgb screen_pixel(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    // A 1×1 rectangle of the root window at (x, y), in screen coordinates.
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
    // Base 0 lets strtoul accept both the "0x..." form and decimal. Text that does not parse gives
    // window 0.
    const Window w = std::strtoul(window_id.c_str(), nullptr, 0);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, X delivers the event to the client that created the window, so Tk
    // receives it directly.
    XSendEvent(d, w, False, NoEventMask, &ev);
    // Pushes the request to the server before the connection is closed.
    XFlush(d);
    XCloseDisplay(d);
}

void destroy_from_outside(const std::string& window_id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    // The top-level window around it (Tk's wrapper, which carries the title that xdotool finds).
    Window w = std::strtoul(window_id.c_str(), nullptr, 0);
    // Climbs the parent chain until the next parent is the root. A failed XQueryTree or a zero
    // parent also stops the climb, leaving w at the last window reached.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        // XQueryTree allocates the child list, so it is freed on every pass even though only the
        // parent is used.
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    XDestroyWindow(d, w);
    // Waits until the server has processed the destroy, so the caller sees the window gone when
    // this returns.
    XSync(d, False);
    XCloseDisplay(d);
}

// Tk draws its standard dialogs and menus itself on X11: they are Tk windows of the interpreter.

namespace {
// The dialog window of Tk's named `name` that is on the screen, below whichever window owns it
// ("<owner>.<name>"); "" when there is none. A dialog is answered only once it is shown: pressed
// before, its answer could be taken before the dialog waits for it.
std::string shown_dialog(App& app, const std::string& name, const std::string& under = ".") {
    // Depth-first search of the children of `under`. A child whose path ends in ".name" but is not
    // mapped is neither returned nor searched further.
    for (const std::string& child : app.split_list(app.call({"winfo", "children", under}))) {
        if (child.ends_with("." + name)) {
            if (app.call({"winfo", "ismapped", child}) == "1") return child;
        } else if (std::string found = shown_dialog(app, name, child); !found.empty()) {
            return found;
        }
    }
    return {};
}
std::string shown_message_box(App& app) {
    return shown_dialog(app, "__tk__messagebox");
}
}  // namespace

std::optional<MessageBoxSeen> open_message_box(App& app) {
    const std::string box = shown_message_box(app);
    if (box.empty()) return std::nullopt;
    // The message box's icon is read from its bitmap label's -image option, keeping only the text
    // after the last colon. If there is no colon, rfind gives npos, and npos + 1 wraps to 0, so
    // the whole string is kept.
    std::string icon = app.call({box + ".bitmap", "cget", "-image"});  // ::tk::icons::warning
    icon = icon.substr(icon.rfind(':') + 1);
    // Renames "information" to "info", tk_messageBox's -icon value for that icon.
    if (icon == "information") icon = "info";
    // Removes the ".__tk__messagebox" suffix to get the owner's path. A box directly under the
    // root leaves "", which means ".".
    std::string parent = box.substr(0, box.size() - std::string(".__tk__messagebox").size());
    if (parent.empty()) parent = ".";
    // Returns the box's title, message text, icon, whether it has a "yes" button, and the X frame
    // id of the owner's toplevel.
    return MessageBoxSeen{app.call({"wm", "title", box}), app.call({box + ".msg", "cget", "-text"}), icon,
                          app.call({"winfo", "exists", box + ".yes"}) == "1",
                          app.call({"wm", "frame", app.call({"winfo", "toplevel", parent})})};
}

bool message_box_in_front(App& app) {
    const std::string box = shown_message_box(app);
    if (box.empty()) return false;
    // Taken with the focus check below, the box counts as in front only if it is the highest
    // toplevel and the focus widget's path starts with the box's path.
    const std::vector<std::string> order = app.split_list(app.call({"wm", "stackorder", "."}));  // lowest first
    const std::string focus = app.call({"focus"});
    return !order.empty() && order.back() == box && focus.rfind(box, 0) == 0;
}

void press_message_box_button(App& app, const std::string& button) {
    const std::string box = shown_message_box(app);
    // `button` is the button's name under the box. Nothing happens when no box is shown.
    if (!box.empty()) app.exec({box + "." + button, "invoke"});
}

bool choose_folder_in_chooser(App& app, const std::string& folder) {
    const std::string chooser = shown_dialog(app, "__tk_choosedir");
    if (chooser.empty()) return false;
    // Clears the chooser's path entry, types the folder, then presses OK, as a user would. Returns
    // false when no chooser is mapped.
    app.exec({chooser + ".contents.f2.ent", "delete", 0, "end"});
    app.exec({chooser + ".contents.f2.ent", "insert", 0, folder});
    app.exec({chooser + ".contents.f2.ok", "invoke"});
    return true;
}

bool cancel_folder_chooser(App& app) {
    const std::string chooser = shown_dialog(app, "__tk_choosedir");
    if (chooser.empty()) return false;
    app.exec({chooser + ".contents.f2.cancel", "invoke"});
    return true;
}

std::optional<ScreenArea> posted_menu_area(App& app, const std::string& menu_path) {
    // An unposted menu is unmapped, so it gives no area. Coordinates are root (screen) coordinates
    // and size is in pixels.
    if (app.call({"winfo", "ismapped", menu_path}) != "1") return std::nullopt;
    auto number = [&](const char* what) { return std::stoi(app.call({"winfo", what, menu_path})); };
    return ScreenArea{number("rootx"), number("rooty"), number("width"), number("height")};
}

void close_posted_menu(App& app, const std::string& menu_path) {
    // Unposting alone does not release the grab a posted menu holds, so the grab is released
    // explicitly.
    app.exec({menu_path, "unpost"});
    app.exec({"grab", "release", menu_path});
}

}  // namespace brisvane::tk::testing
