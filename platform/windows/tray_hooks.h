#pragma once
// What tests need to reach a running Windows tray icon: its hidden window, the message the
// icon sends to that window, and the command of each menu item.
#include <cstdint>

#include "platform/tray.h"

namespace brisvane::platform::win {

// The window class of the icon's hidden window (one per icon, a top-level window).
inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"BrisvaneTrayWindow";
// The message the shell sends to the icon's window; its lParam carries the mouse message.
inline constexpr unsigned TRAY_CALLBACK_MESSAGE = 0x8000 + 1;  // WM_APP + 1
// Menu item i (from 0, in the order given) sends WM_COMMAND with this identifier.
inline constexpr unsigned tray_command_id(unsigned index) {
    return 1000 + index;
}

// Blocks until run() has made the icon's window (or has ended) and returns the window, 0 when
// there is none. `icon` must come from make_tray_icon.
std::uintptr_t wait_for_tray_window(TrayIcon& icon);

// True while the shell holds the icon (the last add succeeded and it was not removed yet).
bool tray_icon_shown(TrayIcon& icon);

}  // namespace brisvane::platform::win
