#pragma once
// What the tray icons of both platforms share: running a menu item's action (internal to
// platform/).
#include <cstddef>
#include <vector>

#include "platform/tray.h"

namespace brisvane::platform {

// Runs the action of item `index` (nothing for an index past the end or an item without an
// action). An exception that escapes the action is logged as "Tray menu action failed: ..." and
// goes no further: the icon's loop runs on.
void run_tray_item(const std::vector<TrayMenuItem>& items, std::size_t index);

// Runs the default item, if there is one.
void run_default_tray_item(const std::vector<TrayMenuItem>& items);

}  // namespace brisvane::platform
