#pragma once
// The single-instance guard of the start-up: a second start hands over to the running
// instance, bringing its window forward, and ends.
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace brisvane {

inline constexpr const char* MUTEX_NAME = "Global_Brisvane_SingleInstance_Mutex";
// The product name that every title of the main window holds.
inline constexpr std::string_view MAIN_WINDOW_TITLE_MARK = "Brisvane";

// One step of the window search: a visible top-level window whose title holds "Brisvane" (exact
// letter case) is restored when minimised and brought to the front, and the search stops
// (false). Any other window lets it go on (true).
bool enum_windows_callback(platform::WindowHandle hwnd);

// Takes the named mutex (held until the process ends). True when this start may go on; false
// when another instance holds it, after its window was searched for and brought forward. When
// the platform's functions cannot be called at all, writes "Single instance check error: " and
// the error's text to standard output and returns true.
bool check_single_instance_and_focus(const std::string& mutex_name = MUTEX_NAME);

}  // namespace brisvane
