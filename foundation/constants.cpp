#include "foundation/constants.h"

#include <exception>
#include <filesystem>
#include <mutex>

#include "base/logging.h"
#include "base/utf8_path.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace brisvane {

std::string get_resource_path(const std::string& relative_path) {
    std::filesystem::path base;
    try {
        base = path_from_utf8(platform::executable_dir());
    } catch (const std::exception&) {
        base = std::filesystem::current_path();  // the executable cannot be found: best effort
    }
    return path_to_utf8(base / path_from_utf8(relative_path));
}

const std::string ARIA2_PATH = get_resource_path("aria2c.exe");

TrayAvailability::operator bool() const {
    static const bool available = [] {
        try {
            return platform::tray_available();
        } catch (...) {
            return false;  // a tray that cannot even be asked for is no tray: the window stays the only way in
        }
    }();
    return available;
}

void set_autostart(bool enable) {
    try {
        if (enable) platform::set_autostart_entry(APP_REG_NAME, "\"" + platform::executable_path() + "\"");
        else platform::delete_autostart_entry(APP_REG_NAME);
    } catch (const std::exception& e) {
        log_error(std::string("Failed to configure autostart: ") + e.what());
    }
}

}  // namespace brisvane
