/*
 * Runs tray menu actions, so that any exception an action throws stays inside the icon's loop.
 */
#include "platform/tray_items.h"

#include <exception>
#include <string>

#include "base/logging.h"

namespace brisvane::platform {

void run_tray_item(const std::vector<TrayMenuItem>& items, std::size_t index) {
    if (index >= items.size() || !items[index].action) return;
    try {
        items[index].action();
    } catch (const std::exception& e) {
        log_error(std::string("Tray menu action failed: ") + e.what());
    } catch (...) {
        log_error("Tray menu action failed");
    }
}

// Only the first item marked is_default runs; when none is marked, nothing happens.
void run_default_tray_item(const std::vector<TrayMenuItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].is_default) return run_tray_item(items, i);
}

}  // namespace brisvane::platform
