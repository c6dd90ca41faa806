#pragma once
// A system-tray icon with a menu, running its own message loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rgba_image.h"

namespace brisvane::platform {

using brisvane::RgbaImage;

struct TrayMenuItem {
    std::string text;
    std::function<void()> action;  // runs on the tray's own thread
    bool is_default = false;       // activating the icon itself runs this item
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Runs the icon's message loop on the calling thread until stop() is called.
    virtual void run() = 0;
    // Removes the icon and ends run(); safe from any thread, also from inside an action.
    virtual void stop() = 0;
};

// True when a tray facility is present to show an icon.
bool tray_available();

// Makes an icon (not yet shown: run() shows it). Throws std::runtime_error on failure.
std::unique_ptr<TrayIcon> make_tray_icon(const std::string& name, const RgbaImage& picture, const std::string& title,
                                         std::vector<TrayMenuItem> items);

}  // namespace brisvane::platform
