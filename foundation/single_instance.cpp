#include "foundation/single_instance.h"

#include <exception>
#include <iostream>

namespace brisvane {

bool enum_windows_callback(platform::WindowHandle hwnd) {
    if (!platform::is_window_visible(hwnd)) return true;
    const int length = platform::get_window_text_length(hwnd);
    if (length <= 0) return true;
    const std::string title = platform::get_window_text(hwnd, length + 1);
    if (title.find(MAIN_WINDOW_TITLE_MARK) == std::string::npos) return true;
    constexpr int kRestore = 9;
    if (platform::is_iconic(hwnd)) platform::show_window(hwnd, kRestore);
    platform::set_foreground_window(hwnd);
    return false;
}

bool check_single_instance_and_focus(const std::string& mutex_name) {
    try {
        if (platform::create_named_mutex(mutex_name) != platform::ERROR_ALREADY_EXISTS_CODE) return true;
        platform::enum_windows(enum_windows_callback);
        return false;
    } catch (const std::exception& e) {
        std::cout << "Single instance check error: " << e.what() << std::endl;
        return true;
    }
}

}  // namespace brisvane
