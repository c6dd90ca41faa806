#include "foundation/constants.h"

#include <exception>
#include <filesystem>
#include <mutex>

#include "base/logging.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace brisvane {

std::string get_resource_path(const std::string& relative_path) {
    std::filesystem::path base;
    try {
        base = platform::executable_dir();
    } catch (const std::exception&) {
        base = std::filesystem::current_path();  // the executable cannot be found: best effort
    }
    return (base / std::filesystem::path(relative_path)).string();
}

const std::string ARIA2_PATH = get_resource_path("aria2c.exe");

TrayAvailability::operator bool() const {
    static const bool available = [] {
        try {
            return platform::tray_available();
        } catch (...) {
            return false;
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
