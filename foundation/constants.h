#pragma once
// Program constants, resource paths and the autostart entry.
#include <string>

// The build passes these settings as compile definitions of brisvane_foundation.
#ifndef BRISVANE_APP_VERSION
#error "BRISVANE_APP_VERSION must come from the build"
#endif
#ifndef BRISVANE_OFFICIAL_DOMAIN
#error "BRISVANE_OFFICIAL_DOMAIN must come from the build"
#endif
#ifndef BRISVANE_SUPPORT_EMAIL
#error "BRISVANE_SUPPORT_EMAIL must come from the build"
#endif

namespace brisvane {

inline constexpr const char* APP_VERSION = BRISVANE_APP_VERSION;
inline constexpr const char* OFFICIAL_DOMAIN = BRISVANE_OFFICIAL_DOMAIN;
inline constexpr const char* SUPPORT_EMAIL = BRISVANE_SUPPORT_EMAIL;
// The per-user Run key under HKEY_CURRENT_USER, and the value the program owns in it.
inline constexpr const char* REG_KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* APP_REG_NAME = "Brisvane";

// The full path of `relative_path` in the folder of the running executable, whatever the
// working directory. No check that the file exists. On Linux the build links the system
// daemon beside the program as "aria2c.exe", so the name is the same on every platform.
std::string get_resource_path(const std::string& relative_path);

// The daemon executable beside the program.
extern const std::string ARIA2_PATH;

// Whether the tray icon can be shown. Decided once, at the first use (the start-up sequence
// makes that use); false when the tray facility cannot be reached.
struct TrayAvailability {
    operator bool() const;
};
inline constexpr TrayAvailability TRAY_AVAILABLE{};

// Writes (enable) or removes the per-user autostart entry "Brisvane" whose command is the
// running executable's full path in double quotes. A failure is logged at error level as
// "Failed to configure autostart: " + the error's text.
void set_autostart(bool enable = true);

}  // namespace brisvane
