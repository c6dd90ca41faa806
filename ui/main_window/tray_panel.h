#pragma once
// The tray icon of the main window: made at start when the tray facility is present, it runs its
// own loop on a thread of its own (the TrayLoopThread) and is the way back to the window that
// closing hid. Its two menu items run on that thread and hand their work to the event-loop thread:
// "show_window" (the default item, also run by activating the icon) shows the window again,
// "quit_app" takes the icon out of the tray and then quits. The item texts are fetched in the
// current language once, when the icon is made.
#include <memory>

#include "platform/tray.h"
#include "ui/main_window/brisvane_app.h"

namespace brisvane {

class TrayPanel {
public:
    // Makes the icon of `app` with `make_icon` (its picture, the title "Brisvane " + APP_VERSION
    // and the menu) and starts the thread that runs it, never joined: it ends when the icon is
    // stopped. A failure to make the icon is not caught. Should the icon's loop end while the
    // window lives (the icon failed), the icon is dropped and a hidden window shown again:
    // without the icon it could never come back, and closing quits from then on.
    void setup_tray_icon(BrisvaneApp& app, const TrayIconMaker& make_icon);

    // Stops the icon, if there is one; a failure of the stop is logged and goes no further.
    void stop_quietly();

    // The running icon, or nullptr.
    const std::shared_ptr<platform::TrayIcon>& tray_icon() const { return tray_icon_; }

    // Shows the window again from the hidden or minimised state, raises it and gives it the focus
    // (a message box that waits for its answer stays above it).
    static void _deiconify_window(tk::Window& window);

private:
    std::shared_ptr<platform::TrayIcon> tray_icon_;
};

}  // namespace brisvane
