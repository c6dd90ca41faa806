#pragma once
// What a test needs of the screen beyond Tk itself, over X11 or Win32 (x11_display.cpp,
// win_display.cpp; kept apart: X11's macros clash with GoogleTest's names): pixels, the window
// manager's close request, and the standard dialogs and drop-down menus as the user sees them
// (Tk's own windows on X11, the system's dialogs and menus on Windows).
#include <optional>
#include <string>

#include "ui/toolkit/app.h"
#include "ui/toolkit/render.h"

namespace brisvane::tk::testing {
Rgb screen_pixel(int x, int y);
// Sends the close request to the top-level window `window_id` ("0x..." as Tk's `wm frame`
// gives it), as a click on a title bar's close box does: WM_PROTOCOLS / WM_DELETE_WINDOW on
// X11, WM_CLOSE on Windows.
void send_close_request(const std::string& window_id);
#ifndef _WIN32
// Destroys the top-level X window that holds `window_id`, on a connection of its own, as another
// program (xdotool windowclose) does; waits until the server has done it.
void destroy_from_outside(const std::string& window_id);
#endif

// A standard dialog runs its own event loop until it is answered (the system's on Windows), so
// a test answers it from a callback that it set up before opening it (app.after). These look
// at the dialog of `app` that is open now.
struct MessageBoxSeen {
    std::string title;
    std::string message;
    std::string icon;   // "info", "warning", "error" or "question" (as tk_messageBox's -icon)
    bool asks = false;  // it has the buttons "yes" and "no"
    std::string owner;  // the top-level window that owns it, as `wm frame` names that window
};
std::optional<MessageBoxSeen> open_message_box(App& app);
// True when the open message box is above every other window of the program and holds the
// keyboard focus.
bool message_box_in_front(App& app);
// Presses "ok", "yes", "no" or "cancel" in the open message box.
void press_message_box_button(App& app, const std::string& button);
// Types `folder` (UTF-8) into the open folder chooser and presses its OK button, as a user
// choosing that folder does; false when no chooser is open.
bool choose_folder_in_chooser(App& app, const std::string& folder);
// Presses the open folder chooser's cancel button; false when none is open.
bool cancel_folder_chooser(App& app);

// The drop-down menu `menu_path` while it is posted (Tk's menu window on X11, the system's
// menu on Windows, which also runs its own event loop): where it is on the screen.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ScreenArea> posted_menu_area(App& app, const std::string& menu_path);
// Takes the posted drop-down menu down, as a click elsewhere does.
void close_posted_menu(App& app, const std::string& menu_path);
}  // namespace brisvane::tk::testing
